# A stranger (uid 65534) plants a tree of a few thousand files at a fixed name under /tmp
# that root removes, and while root empties it swaps the folder inside for a link to a
# root folder elsewhere (/var/victim, holding files of the same names). The real binary
# clears each such name through the door before its "rm -rf" runs: nothing outside /tmp
# is removed, the stranger's folder is logged with its name, and the command and its log
# line stay as they were.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
SB_TIMEOUT=60
PY=/usr/bin/python3
STRANGER=(/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups)
FILES=3000
package plain
package badcrc
sb_flip_byte /pkg/badcrc/Program.bin $(($(wc -c < /pkg/badcrc/Program.bin) - 1))

# The stranger's swapper: waits (bounded) until someone starts emptying NAME/d, then puts
# a link to /var/victim in its place; prints what it saw.
cat > /sandbox/swapper.py <<'EOS'
import os, sys, time
name, files = sys.argv[1], int(sys.argv[2])
d = os.path.join(name, "d")
end = time.monotonic() + 50
seen = "precondition not reached"
while time.monotonic() < end:
    try:
        n = len(os.listdir(d))
    except OSError:
        seen = "emptied"
        break
    if n < files:
        seen = "emptying"
        break
try:
    os.rename(d, os.path.join(name, "d.old"))
    os.symlink("/var/victim", d)
except OSError:
    pass
print(seen, flush=True)
EOS
chmod 0755 /sandbox/swapper.py
mkdir -p /srv/swap && chown 65534:65534 /srv/swap

# name|arguments of the run that removes it
while IFS='|' read -r name args; do
  fresh; rm -rf /var/victim "$name" "$SANDBOX_REBOOT_LOG" /srv/swap/seen
  mkdir -p /var/victim
  (cd /var/victim && seq -f 'f%.0f' 1 $FILES | xargs touch)
  "${STRANGER[@]}" /bin/sh -c "mkdir -m 777 $name $name/d && cd $name/d && seq -f 'f%.0f' 1 $FILES | xargs touch"
  "${STRANGER[@]}" $PY /sandbox/swapper.py "$name" $FILES > /srv/swap/seen 2>&1 &
  swapper=$!
  # shellcheck disable=SC2086
  sb_run "$U" $args
  # The run may end before the swapper has looked: it is bounded and reports.
  wait "$swapper"
  seen=$(cat /srv/swap/seen)
  row="$name ($args)"
  if [ "$seen" = "precondition not reached" ]; then
    sb_fail "$row: precondition not reached (nobody emptied $name/d)"
  else
    sb_pass "$row: the stranger's tree was emptied ($seen) and the swap tried"
  fi
  sb_eq "$row: /var/victim keeps every file" $FILES "$(find /var/victim -type f | wc -l)"
  sb_eq "$row: no reboot request for a hung run" no "$([ "$SB_RC" = 124 ] && echo hung || echo no)"
  sb_contains "$row: the removal is logged with its name" "$name was not left by this program (a folder): removed." \
    "$(cat /var/log/update.log)"
  rm -rf "$name"
done <<'CASES'
/tmp/oem|-local /pkg/plain all -wait
/tmp/psResult|-local /pkg/plain all -wait
/tmp/update_rate.log|-local /pkg/badcrc all -wait
CASES

# The pass still runs its command and logs it as before.
fresh
sb_run "$U" -local /pkg/plain all -wait
sb_eq "plain run: exit 0" 0 "$SB_RC"
sb_contains "plain run: the removal is logged" "rm oem" "$(cat /var/log/update.log)"
sb_done
