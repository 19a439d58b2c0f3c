# The console never holds the session: with standard output a full pipe that nobody
# reads, a run whose worker is held (by the console text of a command it runs, or by a
# stalled writer) still reaches its failure, its report in the log and its reboot; and
# once the session has given a run up, the worker writes no more flash
# even when the writer it waited for goes on. The fast-watch build gives up after about
# 12 s without progress.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
UF=$UPDATE_FAST_WATCH_BIN
LOG=/var/log/update.log
package plain

# fullpipe.py SECONDS PROGRAM ARGS...: runs the program with standard output and error a
# pipe of one page, filled before it starts and not read while it runs; prints "ended
# STATUS" when it ended within SECONDS, else "still running" ("not full" when the pipe
# could not be filled). Then it reads the pipe and ends the program if it still runs.
cat > /sandbox/fullpipe.py <<'EOS'
import fcntl, os, select, subprocess, sys, time
seconds, argv = float(sys.argv[1]), sys.argv[2:]
r, w = os.pipe()
fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ
flags = fcntl.fcntl(w, fcntl.F_GETFL)
fcntl.fcntl(w, fcntl.F_SETFL, flags | os.O_NONBLOCK)
full = False
for _ in range(1000):
    try:
        os.write(w, b"." * 512)
    except BlockingIOError:
        full = True
        break
if not full:
    sys.exit("not full")
fcntl.fcntl(w, fcntl.F_SETFL, flags)
p = subprocess.Popen(argv, stdout=w, stderr=w)
os.close(w)
deadline = time.monotonic() + seconds
while p.poll() is None and time.monotonic() < deadline:
    time.sleep(0.1)
print("still running" if p.returncode is None else "ended %d" % p.returncode, flush=True)
end = time.monotonic() + 30
while time.monotonic() < end and select.select([r], [], [], 1)[0] and os.read(r, 65536):
    pass
if p.poll() is None:
    p.kill()
p.wait()
EOS

# ---- Standard output full, nobody reading ----
# (In the sandbox the worker's first command to write the console is the services stop:
# killall finds no service and says so.)
fresh; rm -f "$SANDBOX_REBOOT_LOG"
ended=$(/usr/bin/python3 /sandbox/fullpipe.py 90 "$UF" -local /pkg/plain all -wait 2>&1)
if [ "$ended" != "not full" ]; then
  sb_eq "full console: the run ends on the watch's time-out (-5)" "ended 251" "$ended"
  sb_eq "full console: reboot requested" 3 "$(sb_reboots)"
  sb_contains "full console: the failure is in the log" "Update failed. System reboot soon..." "$(cat $LOG)"
  sb_eq "full console: the dropped text logged once" 1 \
    "$(grep -c 'console takes no text: console text is dropped until it does.' $LOG)"
else
  sb_fail "full console: precondition not reached (the pipe could not be filled)"
fi

# ---- The writer goes on after the session gave the run up ----
# wait_log TEXT: until the log holds TEXT (60 s at most).
wait_log() {
  local i=0
  while [ $i -lt 600 ] && ! grep -qF -- "$1" $LOG 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
  grep -qF -- "$1" $LOG 2>/dev/null
}
# Lines of /tmp/calls after the held kernel write.
after_kernel() { sed -n '/^nandwrite -p \/dev\/mtd4 /,$p' /tmp/calls | tail -n +2; }
fresh; rm -f "$SANDBOX_REBOOT_LOG"; touch /tmp/hold.nandwrite
"$UF" -local /pkg/plain all -wait > /tmp/run.out 2>&1 &
run=$!
if wait_log "Update failed. System reboot soon..." && [ -s /tmp/held.nandwrite ]; then
  rm -f /tmp/hold.nandwrite
  # The worker's next move: a refusal, or (the fault) another call.
  i=0
  while [ $i -lt 300 ] && ! grep -qF "the update was given up" $LOG && [ -z "$(after_kernel)" ]; do
    sleep 0.1; i=$((i + 1))
  done
  if grep -qF "the update was given up" $LOG || [ -n "$(after_kernel)" ]; then
    sb_eq "given up: no flash write after the decision" "" "$(after_kernel)"
    sb_contains "given up: the next write refused" "the update was given up: nothing more is written to " "$(cat $LOG)"
  else
    sb_fail "given up: precondition not reached (the worker did not go on)"
  fi
else
  sb_fail "given up: precondition not reached (no failure with the kernel writer held)"
fi
rm -f /tmp/hold.nandwrite
i=0
while [ $i -lt 600 ] && kill -0 $run 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
kill -9 $run 2>/dev/null
wait $run
sb_eq "given up: the run ends on the watch's time-out (-5)" 251 "$?"
sb_eq "given up: reboot requested" 3 "$(sb_reboots)"

sb_done
