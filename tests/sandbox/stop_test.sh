# Stopping means stopping: a packaged tool that reports no progress is stopped with what
# it started (its process group), and SIGTERM or SIGINT to a run removes the private copy
# of the package it made in RAM and ends the run by that signal.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
UF=$UPDATE_FAST_WATCH_BIN
LOG=/var/log/update.log

# gone PID: waits (10 s at most) until no process PID is left (sandbox_init reaps
# orphans); prints "gone" or "alive".
gone() {
  local i=0
  while [ $i -lt 100 ] && [ -e "/proc/$1" ]; do sleep 0.1; i=$((i + 1)); done
  if [ -e "/proc/$1" ]; then echo alive; else echo gone; fi
}

# ---- A stalled packaged tool and the writer it started ----
# The tool starts a background writer, records its id and then waits without progress;
# with "ignore", the tool (and the writer it starts) ignores SIGTERM, so only the
# SIGKILL that follows ends them. The fast-watch build stops it after about 12 s.
for mode in honour ignore; do
  cat > "/pkg/tool.$mode" <<EOS
#!/bin/sh
case "\$1" in flash_eraseall|flashcp) exit 0 ;; esac
[ $mode = ignore ] && trap '' TERM
( i=0; while [ \$i -lt 900 ]; do echo w >> /tmp/writer.out; sleep 0.1; i=\$((i + 1)); done ) &
echo \$! > /tmp/writer.pid
i=0; while [ \$i -lt 900 ]; do sleep 0.1; i=\$((i + 1)); done
EOS
  package "stall.$mode" --image "8:/pkg/tool.$mode"
done
# name|package
while IFS='|' read -r name pkg; do
  fresh; rm -f /tmp/writer.pid /tmp/writer.out "$SANDBOX_REBOOT_LOG"
  # Not through sb_run: its command substitution would wait for the writer's output.
  timeout 120 "$UF" -local "/pkg/$pkg" all -wait > /tmp/run.out 2>&1
  rc=$?
  if [ -s /tmp/writer.pid ]; then
    sb_eq "$name: no progress (-5)" 251 "$rc"
    sb_contains "$name: the stop logged" "the packaged tool reported no progress, stopping it." "$(cat $LOG)"
    sb_eq "$name: the tool's writer is stopped too" gone "$(gone "$(cat /tmp/writer.pid)")"
    sb_eq "$name: reboot requested" 3 "$(sb_reboots)"
  else
    sb_fail "$name: precondition not reached (the tool started no writer)"
  fi
  kill -9 "$(cat /tmp/writer.pid 2>/dev/null)" 2>/dev/null
done <<'CASES'
tool that honours SIGTERM|stall.honour
tool that ignores SIGTERM|stall.ignore
CASES

# ---- SIGTERM or SIGINT to a run that handed over: the packaged tool's whole group ends ----
# The tool starts a background writer in its group; the signal to the run reaches both.
# (SIGTERM only: a shell script's background job starts with SIGINT ignored, so a writer
# started that way outlives SIGINT whoever sends it.)
# signal|status of a run it ends
while IFS='|' read -r sig status; do
  fresh; rm -f /tmp/writer.pid /tmp/writer.out "$SANDBOX_REBOOT_LOG"
  /usr/bin/env --default-signal=INT "$U" -local /pkg/stall.honour all -wait > /tmp/run.out 2>&1 &
  run=$!
  i=0
  while [ $i -lt 300 ] && [ ! -s /tmp/writer.pid ]; do sleep 0.1; i=$((i + 1)); done
  if [ -s /tmp/writer.pid ]; then
    writer=$(cat /tmp/writer.pid)
    kill -s "$sig" $run
    i=0
    while [ $i -lt 300 ] && kill -0 $run 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
    kill -9 $run 2>/dev/null
    wait $run
    sb_eq "$sig during the hand-over: the run ends by it" "$status" "$?"
    sb_eq "$sig during the hand-over: the writer the tool started is gone" gone "$(gone "$writer")"
  else
    sb_fail "$sig during the hand-over: precondition not reached (the packaged tool started no writer)"
    kill -9 $run 2>/dev/null; wait $run
  fi
  kill -9 "$(cat /tmp/writer.pid 2>/dev/null)" 2>/dev/null
done <<'CASES'
TERM|143
CASES

# ---- SIGTERM or SIGINT while a signed package's private copy is installed ----
# The key folder, writable inside this sandbox only (an overlay over the read-only /etc).
mkdir -p /sandbox/etc-upper /sandbox/etc-work /keys
mount -t overlay sandbox-etc -o lowerdir=/etc,upperdir=/sandbox/etc-upper,workdir=/sandbox/etc-work /etc
"$MKPKG" keygen /keys/a.pem /keys/a.pub >/dev/null
mkdir -p /etc/update/keys; cp /keys/a.pub /etc/update/keys/
disk=$SANDBOX_OUT/disk
mkdir -p "$disk"
package signed --sign /keys/a.pem
cp /pkg/signed/Program.bin "$disk/"
private_left() { ls -d /tmp/checked-package.* 2>/dev/null; }
# signal|status of a run it ends
while IFS='|' read -r sig status; do
  fresh; rm -rf /tmp/checked-package.* "$SANDBOX_REBOOT_LOG"; touch /tmp/hold.nandwrite
  # A background job of a script starts with SIGINT ignored: the run gets the default.
  /usr/bin/env --default-signal=INT "$U" -local "$disk" all -wait > /tmp/run.out 2>&1 &
  run=$!
  i=0
  while [ $i -lt 600 ] && [ ! -s /tmp/held.nandwrite ]; do sleep 0.1; i=$((i + 1)); done
  if [ -s /tmp/held.nandwrite ] && [ -f "$(private_left)/Program.bin" ]; then
    kill -s "$sig" $run
    i=0
    while [ $i -lt 300 ] && kill -0 $run 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
    kill -9 $run 2>/dev/null
    wait $run
    sb_eq "$sig during the install: the run ends by it" "$status" "$?"
    sb_eq "$sig during the install: the private copy is gone" "" "$(private_left)"
    sb_eq "$sig during the install: the log stays" yes "$([ -s $LOG ] && echo yes)"
    sb_eq "$sig during the install: the flash tool stays" yes "$([ -x /tmp/busybox ] && echo yes)"
    sb_eq "$sig during the install: no reboot" 0 "$(sb_reboots)"
  else
    sb_fail "$sig during the install: precondition not reached (no held write of a private copy)"
    kill -9 $run 2>/dev/null; wait $run
  fi
  rm -f /tmp/hold.nandwrite
done <<'CASES'
TERM|143
INT|130
CASES


sb_done
