# What is installed is what was checked, while someone changes the package under the
# running tool: a forged package (another kernel or tool, its checksum right, the signed
# package's signature block) put in place of a signed one after its signature was found
# good, by a rename at a fixed point or by a blind swapper; a /tmp/Program.bin planted
# for a cloud run; and, without keys, a package changed on its disk while it is written.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
# The server starts before the stand-ins cover /usr/sbin.
mkdir -p /srv/www
start_lighttpd /srv/www || echo "lighttpd did not start"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
LOG=/var/log/update.log

# The key folder, writable inside this sandbox only (an overlay over the read-only /etc).
KEYS=/etc/update/keys
mkdir -p /sandbox/etc-upper /sandbox/etc-work /keys
mount -t overlay sandbox-etc -o lowerdir=/etc,upperdir=/sandbox/etc-upper,workdir=/sandbox/etc-work /etc
"$MKPKG" keygen /keys/a.pem /keys/a.pub >/dev/null
no_keys() { rm -rf "$KEYS"; }
key() { rm -rf "$KEYS"; mkdir -p "$KEYS"; cp /keys/a.pub "$KEYS/"; }
VERSION=$'PUB:B3200\nINN:B06\n'

# build OUT KERNEL [mkpkg args]: the package of install_setup's images with KERNEL at
# position 3 under the kernel's name, so that two builds differ only in those bytes.
build() {
  local out=$1 kernel=$2; shift 2
  mkdir -p "$(dirname "$out")"
  "$MKPKG" build -o "$out" --inner B07 --reserved x --public B3210 --board Unknown \
    --image 0:/pkg/img0 --image 2:/pkg/img2 --image "3:$kernel:0:img3" --image 4:/pkg/img4 \
    --image 5:/pkg/img5 --image 11:/pkg/img11 "$@" >/dev/null || echo "mkpkg failed"
}
# forge OUT SIGNED: OUT (built unsigned) gets the signature block of SIGNED.
forge() { dd if="$2" of="$1" bs=1 skip=3968 seek=3968 count=128 conv=notrunc 2>/dev/null; }

# The signed kernel package and its forgery: another kernel of the same length.
head -c "$(stat -c %s /pkg/img3)" /dev/urandom > /pkg/kernel.forged
build /pkg/signed/Program.bin /pkg/img3 --sign /keys/a.pem
build /pkg/forged/Program.bin /pkg/kernel.forged
forge /pkg/forged/Program.bin /pkg/signed/Program.bin
# The same with a packaged tool (entry 8) that records which one ran, on what (the
# package and the modes of its folder and file).
for who in signed forged; do
  cat > "/pkg/tool.$who" <<EOS
#!/bin/sh
case "\$1" in flash_eraseall|flashcp) exit 0 ;; esac
echo "$who tool \$* pkg=\$(md5sum < "\$3/Program.bin" | cut -d' ' -f1)" \
  "modes=\$(stat -c %a "\$3")/\$(stat -c %a "\$3/Program.bin")" >> /tmp/tool.calls
exit 0
EOS
done
build /pkg/tsigned/Program.bin /pkg/img3 --image 8:/pkg/tool.signed:0:busybox --sign /keys/a.pem
build /pkg/tforged/Program.bin /pkg/img3 --image 8:/pkg/tool.forged:0:busybox
forge /pkg/tforged/Program.bin /pkg/tsigned/Program.bin
TSIGNED_SUM=$(md5sum < /pkg/tsigned/Program.bin | cut -d' ' -f1)
SIZE=$(stat -c %s /pkg/signed/Program.bin)

# fresh, and no partition copy of an earlier run left in the sandbox's /dev either.
clean() {
  fresh
  find /dev -maxdepth 1 -type f \( -name 'mtd*' -o -name 'ubi*' \) -delete
  rm -rf /tmp/tool.calls /tmp/changed /tmp/download_stat.log /tmp/checked-package.* "$SANDBOX_REBOOT_LOG"
}
# wait_for TEXT: until the log holds TEXT (60 s at most).
wait_for() {
  local i=0
  while [ $i -lt 600 ] && ! grep -qF -- "$1" $LOG 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
}
# No flash file holds the forged kernel.
forged_nowhere() {
  local f
  for f in /tmp/flash/* /dev/mtd* /dev/ubi*; do
    [ -f "$f" ] && cmp -s "$f" /pkg/kernel.forged && { echo "$f"; return; }
  done
  echo none
}
private_left() { ls -d /tmp/checked-package.* 2>/dev/null; }

# The forgery on its own: its checksum holds (a run without keys checks it and finds it
# sound), its signature does not.
no_keys; clean
sb_run "$U" -local /pkg/forged all -check
sb_eq "forged package, no key: the checksum alone passes" 0 "$SB_RC"
key; clean
sb_run "$U" -local /pkg/forged all -wait
sb_eq "forged package, key: refused" 248 "$SB_RC"
sb_contains "forged package, key: bad signature" "signature check failed: bad signature" "$SB_OUT"
sb_eq "forged package, key: nothing written" "" "$(calls)"

# ---- A package changed after the check, while the kernel writer is held ----
# change DIR HOW: the forged package replaces DIR/Program.bin by a rename over it (whoever
# may write the folder can) or by rewriting the file in place (as its owner can).
change() {
  case $2 in
    rename) cp /pkg/forged/Program.bin "$1/forged.bin" && mv -f "$1/forged.bin" "$1/Program.bin" ;;
    rewrite) cat /pkg/forged/Program.bin > "$1/Program.bin" ;;
  esac
}
# change_when_held DIR HOW LINE: after LINE is in the log, once the kernel writer is
# held: change the package, then let the writer go on.
change_when_held() {
  [ -n "$3" ] && wait_for "$3"
  local i=0
  while [ $i -lt 600 ] && [ ! -s /tmp/held.nandwrite ]; do sleep 0.1; i=$((i + 1)); done
  if [ -s /tmp/held.nandwrite ]; then
    change "$1" "$2" && echo changed > /tmp/changed
  else
    echo "precondition not reached (the kernel writer was never held)" > /tmp/changed
  fi
  rm -f /tmp/hold.nandwrite
}
key
# name|folder|how it is made (as root, in the folder)|how it is changed
while IFS='|' read -r name dir make how; do
  eval "dir=$dir"
  rm -rf "$dir"; mkdir -p "$dir"; cp /pkg/signed/Program.bin "$dir/"
  (cd "$dir" && eval "$make")
  clean; touch /tmp/hold.nandwrite
  change_when_held "$dir" "$how" "package signature good" &
  helper=$!
  sb_run "$U" -local "$dir" all -wait
  wait $helper
  sb_eq "$name: changed while the kernel was written" changed "$(cat /tmp/changed 2>/dev/null)"
  sb_eq "$name: the package now is the forged one" ok "$(cmp -s "$dir/Program.bin" /pkg/forged/Program.bin && echo ok)"
  sb_eq "$name: exit 0" 0 "$SB_RC"
  # A run that did not end well shows its end (an abort at the very end has been seen).
  [ "$SB_RC" = 0 ] || { echo "$SB_OUT" | tail -n 40; tail -n 30 "$LOG" 2>/dev/null || true; }
  sb_eq "$name: the flash holds the signed kernel" ok "$(cmp -s /tmp/flash/mtd4 /pkg/img3 && echo ok)"
  sb_eq "$name: never the forged one" none "$(forged_nowhere)"
  sb_match "$name: the private copy logged" \
    "package $dir/Program\.bin copied to /tmp/checked-package\.[A-Za-z0-9]{6}/Program\.bin \($SIZE bytes\): the copy is checked and installed\." \
    "$(cat $LOG)"
  sb_match "$name: the writer read the copy" "^nandwrite -p /dev/mtd4 .* /tmp/checked-package\.[A-Za-z0-9]{6}/Program\.bin " \
    "$(cat /tmp/calls)"
  sb_eq "$name: the copy is gone" "" "$(private_left)"
done <<'CASES'
folder others can write|/pkg/open|chmod 0777 .|rename
folder on a disk|$SANDBOX_OUT/disk|:|rename
file of another user|/pkg/owned|chown 65534 Program.bin|rewrite
CASES

# Without keys nothing is copied: the read-back finds the changed bytes, and the run
# fails without a success line.
no_keys
disk=$SANDBOX_OUT/plain
rm -rf "$disk"; mkdir -p "$disk"; cp /pkg/signed/Program.bin "$disk/"
clean; touch /tmp/hold.nandwrite
change_when_held "$disk" rename "" &
helper=$!
sb_run "$U" -local "$disk" all -wait
wait $helper
sb_eq "no key, changed on the disk: changed while the kernel was written" changed "$(cat /tmp/changed 2>/dev/null)"
sb_eq "no key, changed on the disk: the run fails" yes "$([ "$SB_RC" -ne 0 ] && echo yes)"
sb_contains "no key, changed on the disk: the read-back refuses it" "NAND flash write final failed." "$(cat $LOG)"
sb_contains "no key, changed on the disk: its last word" "Update failed. System reboot soon..." "$SB_OUT"
sb_lacks "no key, changed on the disk: no success line" "success" "$SB_OUT$(cat $LOG)"
sb_lacks "no key, changed on the disk: not done" "done!" "$SB_OUT$(cat $LOG)"
sb_eq "no key, changed on the disk: no later partition written" mtd4 "$(ls /tmp/flash)"

# ---- A blind swapper: two names exchanged (atomically) every 150 us or so ----
cat > /sandbox/swap.py <<'EOS'
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
a, b, stop, started = (os.fsencode(x) for x in sys.argv[1:5])
swaps = 0
while swaps < 300000 and not os.path.exists(stop):
    if libc.renameat2(-100, a, -100, b, 2) != 0:  # AT_FDCWD, RENAME_EXCHANGE
        sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
    swaps += 1
    if swaps == 1:
        open(started, "w").close()
    time.sleep(0.00015)
print(swaps)
EOS
key
# name|folder|signed package|forged package|arguments after the folder|runs
while IFS='|' read -r name dir signed forged args runs; do
  for run in $(seq "$runs"); do
    rm -rf "$dir"; mkdir -p "$dir"; chmod 0777 "$dir"
    cp "$signed" "$dir/Program.bin"; cp "$forged" "$dir/forged.bin"
    clean
    rm -f /tmp/swap.started
    /usr/bin/python3 /sandbox/swap.py "$dir/Program.bin" "$dir/forged.bin" /tmp/swap.stop /tmp/swap.started \
      > /tmp/swaps &
    swapper=$!
    # The run starts once the swapper is swapping (10 s at most).
    for _ in $(seq 100); do [ -e /tmp/swap.started ] && break; sleep 0.1; done
    if [ ! -e /tmp/swap.started ]; then
      sb_fail "$name, run $run: precondition not reached (the swapper never swapped)"
      touch /tmp/swap.stop; wait $swapper; rm -f /tmp/swap.stop
      continue
    fi
    # shellcheck disable=SC2086
    sb_run "$U" -local "$dir" $args
    touch /tmp/swap.stop; wait $swapper; rm -f /tmp/swap.stop
    sb_match "$name, run $run: the names were swapped" '^[1-9][0-9]*$' "$(cat /tmp/swaps)"
    sb_match "$name, run $run: installed or refused" '^(0|248)$' "$SB_RC"
    sb_eq "$name, run $run: never the forged kernel" none "$(forged_nowhere)"
    sb_lacks "$name, run $run: never the forged tool" "forged tool" "$(cat /tmp/tool.calls 2>/dev/null)"
    if [ "$SB_RC" = 0 ]; then
      case $args in
        *newopt*) sb_match "$name, run $run: the signed tool ran on the private copy" \
                    "^signed tool update -local /tmp/checked-package\.[A-Za-z0-9]{6}/ all -w newopt -loop pkg=$TSIGNED_SUM modes=700/600\$" \
                    "$(cat /tmp/tool.calls 2>/dev/null)" ;;
        *) sb_eq "$name, run $run: the flash holds the signed kernel" ok "$(cmp -s /tmp/flash/mtd4 /pkg/img3 && echo ok)" ;;
      esac
    else
      sb_eq "$name, run $run: refused, nothing written" "" "$(calls)$(cat /tmp/tool.calls 2>/dev/null)"
    fi
    sb_eq "$name, run $run: the copy is gone" "" "$(private_left)"
  done
done <<'CASES'
install|/pkg/swapped|/pkg/signed/Program.bin|/pkg/forged/Program.bin|all -wait|3
entry hand-over|/pkg/tswapped|/pkg/tsigned/Program.bin|/pkg/tforged/Program.bin|all -wait newopt|3
CASES

# ---- A hand-over, the package renamed at a fixed point ----
# After its checks and before it copies the tool out, a run reads the installed version:
# with a FIFO there, the helper learns that the run has opened it (a writer may then open
# it without waiting), renames the forgery into place and puts a plain version file back
# under the name before it lets the run read on.
cat > /sandbox/at_version.py <<'EOS'
import errno, os, sys, time
forged, package, version = sys.argv[1:4]
for _ in range(6000):
    try:
        fd = os.open("/.version", os.O_WRONLY | os.O_NONBLOCK)
        break
    except OSError as e:
        if e.errno != errno.ENXIO:
            raise
        time.sleep(0.01)
else:
    sys.exit("the version was never read")
os.rename(forged, package)
with open("/.version.plain", "w") as f:
    f.write(version)
os.rename("/.version.plain", "/.version")
os.write(fd, version.encode())
os.close(fd)
print("changed")
EOS
# name|keys|arguments after the folder|status|tool line, log line (patterns, "" for none)
while IFS='|' read -r name keys args status tool said; do
  if [ "$keys" = key ]; then key; else no_keys; fi
  dir=/pkg/thand
  rm -rf "$dir"; mkdir -p "$dir"; chmod 0777 "$dir"
  cp /pkg/tsigned/Program.bin "$dir/"; cp /pkg/tforged/Program.bin "$dir/forged.bin"
  clean
  rm -f /.version; mkfifo /.version
  /usr/bin/python3 /sandbox/at_version.py "$dir/forged.bin" "$dir/Program.bin" "$VERSION" > /tmp/changed &
  helper=$!
  # shellcheck disable=SC2086
  sb_run "$U" -local "$dir" $args
  wait $helper
  rm -f /.version; printf %s "$VERSION" > /.version
  sb_eq "$name: renamed after the check" changed "$(cat /tmp/changed 2>/dev/null)"
  sb_eq "$name: status" "$status" "$SB_RC"
  sb_lacks "$name: never the forged tool" "forged tool" "$(cat /tmp/tool.calls 2>/dev/null)"
  if [ -n "$tool" ]; then
    sb_match "$name: the signed tool ran on the private copy" "$(eval echo "\"$tool\"")" "$(cat /tmp/tool.calls 2>/dev/null)"
  else
    sb_eq "$name: no tool ran" "" "$(cat /tmp/tool.calls 2>/dev/null)"
  fi
  [ -n "$said" ] && sb_match "$name: logged" "$(eval echo "\"$said\"")" "$SB_OUT$(cat $LOG 2>/dev/null)"
  sb_eq "$name: nothing written" "" "$(calls)"
  sb_eq "$name: the copy is gone" "" "$(private_left)"
done <<'CASES'
entry hand-over, key|key|all -wait newopt|0|^signed tool update -local /tmp/checked-package\.[A-Za-z0-9]{6}/ all -w newopt -loop pkg=$TSIGNED_SUM modes=700/600\$|
first stage, key|key|all -wait|0|^signed tool update -local /tmp/checked-package\.[A-Za-z0-9]{6}/ all -w -loop pkg=$TSIGNED_SUM modes=700/600\$|
first stage, no key|none|all -wait|255||BinFile:$dir/Program\.bin: the sub image at [0-9]+ is not the one checked \(crc [0-9a-f]{8}, expected [0-9a-f]{8}\)\.
CASES

# ---- A /tmp/Program.bin planted before a cloud run ----
cp /pkg/signed/Program.bin /srv/www/Program.bin
cp /pkg/tsigned/Program.bin /srv/www/tool.bin
# name|keys|planted file|its owner|its mode|location|arguments|what the run installs
# (missing.bin is not on the server: a run that asked for it would fail.)
while IFS='|' read -r name keys planted owner mode url args expect; do
  if [ "$keys" = key ]; then key; else no_keys; fi
  clean
  cp "$planted" /tmp/Program.bin; chown "$owner" /tmp/Program.bin; chmod "$mode" /tmp/Program.bin
  # shellcheck disable=SC2086
  sb_run "$U" -mycloud "$url" $args
  sb_eq "$name: exit 0" 0 "$SB_RC"
  # A run that did not end well shows its end (an abort at the very end has been seen).
  [ "$SB_RC" = 0 ] || { echo "$SB_OUT" | tail -n 40; tail -n 30 "$LOG" 2>/dev/null || true; }
  sb_eq "$name: never the forged kernel" none "$(forged_nowhere)"
  sb_lacks "$name: never the forged tool" "forged tool" "$(cat /tmp/tool.calls 2>/dev/null)"
  # (The entry's hand-over keeps no log file: its records are on the console only.)
  said="$SB_OUT$(cat $LOG 2>/dev/null)"
  case $expect in
    fetched*)
      sb_contains "$name: the planted file removed" \
        "/tmp/Program.bin was not left by this program: removed, the download starts over." "$said" ;;
    *)
      sb_lacks "$name: nothing removed" "was not left by this program" "$said"
      sb_eq "$name: no download" missing "$(content /tmp/download_stat.log)" ;;
  esac
  [ "$keys" = key ] && [ -f $LOG ] && sb_contains "$name: the package checked where it is" \
    "package /tmp/Program.bin: only root can change it, checked and installed where it is." "$(cat $LOG)"
  case $expect in
    *kernel) sb_eq "$name: the flash holds the signed kernel" ok "$(cmp -s /tmp/flash/mtd4 /pkg/img3 && echo ok)" ;;
    *tool) sb_eq "$name: the signed tool ran on the download" \
             "signed tool update -local /tmp/ all -w newopt -loop pkg=$TSIGNED_SUM modes=1777/644" "$(cat /tmp/tool.calls 2>/dev/null)" ;;
  esac
done <<'CASES'
another user's file, key|key|/pkg/forged/Program.bin|65534|0644|http://127.0.0.1/Program.bin|all -wait|fetched kernel
root's file others can write, key|key|/pkg/forged/Program.bin|0|0666|http://127.0.0.1/Program.bin|all -wait|fetched kernel
another user's file, no key|none|/pkg/forged/Program.bin|65534|0644|http://127.0.0.1/Program.bin|all -wait|fetched kernel
another user's file, entry hand-over|key|/pkg/tforged/Program.bin|65534|0644|http://127.0.0.1/tool.bin|all -wait newopt|fetched tool
root's 0644 file of an earlier run|key|/pkg/signed/Program.bin|0|0644|http://127.0.0.1/missing.bin|all -wait|kept kernel
CASES

sb_done
