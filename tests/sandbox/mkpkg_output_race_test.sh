# mkpkg build -o DIR/Program.bin where DIR is open to everyone (no sticky bit): a
# stranger (uid 65534) swaps the build's temporary file for a link to a root file while
# the build runs (held on an image that comes through a FIFO). The package is written,
# checked and signed through the descriptor that made the temporary file, so the root
# file stays as it was; the build notices that its name was taken and fails.
source "$SANDBOX_LIB"
MK=$BUILD_DIR/tools/mkpkg
PY=/usr/bin/python3
STRANGER=(/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups)
SB_TIMEOUT=60
mkdir -p /srv/src /srv/out /srv/keys /srv/swap
chmod 0777 /srv/out
chown 65534:65534 /srv/swap
head -c 70000 /dev/urandom > /srv/src/img
"$MK" keygen /srv/keys/a.pem /srv/keys/a.pub >/dev/null
# The stranger's swapper: waits (bounded) for the temporary name, moves the file away and
# leaves a link to the victim at its name.
cat > /srv/swapper.py <<'EOS'
import os, sys, time
folder, victim = sys.argv[1], sys.argv[2]
end = time.monotonic() + 30
while time.monotonic() < end:
    names = [n for n in os.listdir(folder) if n.startswith(".Program.bin.")]
    if names:
        path = os.path.join(folder, names[0])
        try:
            os.rename(path, os.path.join(folder, "moved"))
            os.symlink(victim, path)
            print("swapped", flush=True)
        except OSError as e:
            print("swap failed: %s" % e, flush=True)
        sys.exit(0)
    time.sleep(0.005)
print("precondition not reached", flush=True)
EOS

# name|extra build arguments
while IFS='|' read -r name extra; do
  rm -rf /srv/out/* /srv/out/.Program* /srv/src/fifo /srv/swap/seen
  # The victim: a root package elsewhere (a table mkpkg's checks accept, a zero tail).
  "$MK" build -o /srv/victim.bin --inner V --public B3205 --board Unknown --image 3:/srv/src/img >/dev/null
  before=$(md5sum < /srv/victim.bin)
  mkfifo /srv/src/fifo
  "${STRANGER[@]}" $PY /srv/swapper.py /srv/out /srv/victim.bin > /srv/swap/seen 2>&1 &
  swapper=$!
  # shellcheck disable=SC2086
  timeout 60 "$MK" build -o /srv/out/Program.bin --inner I --public B3205 --board Unknown \
    --image 3:/srv/src/fifo $extra > /srv/swap/out 2>&1 &
  build=$!
  wait "$swapper"
  seen=$(cat /srv/swap/seen)
  if [ "$seen" = swapped ]; then
    sb_pass "$name: the stranger swapped the temporary file for a link"
  else
    sb_fail "$name: precondition not reached ($seen)"
  fi
  # The build goes on only now.
  timeout 30 sh -c 'cat /srv/src/img > /srv/src/fifo'
  wait "$build"
  rc=$?
  sb_eq "$name: the root file is unchanged" "$before" "$(md5sum < /srv/victim.bin)"
  sb_eq "$name: the build fails" 1 "$rc"
  sb_contains "$name: the build says its file was replaced" "was replaced while the package was written" \
    "$(cat /srv/swap/out)"
  sb_eq "$name: no package at the output" absent "$([ -e /srv/out/Program.bin ] || echo absent)"
done <<'CASES'
unsigned|
signed|--sign /srv/keys/a.pem
CASES
sb_done
