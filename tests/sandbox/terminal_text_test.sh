# Text from a package reaches the console and the log with its control bytes escaped: a
# kernel entry named "k ESC]0;PWNED BEL ESC[2J x" (which would retitle the window and
# clear the screen), an ESC in the head text's second field and in a board type of the
# compatibility list, a C1 CSI (UTF-8 form) in the program entry's name. Both an installing
# run of update and mkpkg inspect print them escaped, never raw.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
package esc --board Zboard
pkg=/pkg/esc/Program.bin
# patch OFFSET BYTES: writes the bytes (printf escapes) over the package at OFFSET; the
# checksum covers only the payload, so the package stays sound.
patch() { printf "$2" | dd of=$pkg bs=1 seek="$1" conv=notrunc 2>/dev/null; }
patch $((2052 + 3 * 144)) 'k \033]0;PWNED\007\033[2J x\000'
patch $((2052 + 4 * 144)) 'p\302\2332J\000'
head_x=$(grep -abo 'B07\$x\$' $pkg | head -n1 | cut -d: -f1)
patch $((head_x + 4)) '\033'
patch $((256 + 8)) '\033'  # "Unknown$Zboard": the Z
raw() { LC_ALL=C grep -c $'[\x01-\x08\x0b-\x0c\x0e-\x1f\x7f]\|\xc2[\x80-\x9f]' || true; }

fresh
sb_run "$U" -local /pkg/esc uImage program -wait
sb_eq "update: the run succeeds" 0 "$SB_RC"
sb_eq "update: no control byte on the console" 0 "$(printf '%s' "$SB_OUT$SB_ERR" | tr -d '\r' | raw)"
sb_eq "update: no control byte in the log" 0 "$(tr -d '\r' < /var/log/update.log | raw)"
sb_contains "update: the kernel entry's name is shown escaped" 'read FileName:k \x1b]0;PWNED\x07\x1b[2J x,' "$SB_OUT"
sb_contains "update: the program entry's name is logged escaped" 'read FileName:p\xc2\x9b2J,' "$(cat /var/log/update.log)"
sb_contains "update: the head and board list are logged escaped" 'read head:B07$\x1b$B3210$' "$(cat /var/log/update.log)"
sb_contains "update: the board list is logged escaped" 'compatlist: Unknown$\x1bboard' "$(cat /var/log/update.log)"

sb_run "$MKPKG" inspect $pkg
sb_eq "inspect: no control byte" 0 "$(printf '%s' "$SB_OUT$SB_ERR" | raw)"
sb_contains "inspect: the entry's name escaped" 'name="k \x1b]0;PWNED\x07\x1b[2J x"' "$SB_OUT"
sb_contains "inspect: the head text escaped" 'B07$\x1b$B3210$' "$SB_OUT"
sb_contains "inspect: the board list escaped" 'compatibility list: Unknown$\x1bboard' "$SB_OUT"

# build refuses such a name outright.
printf 'x' > /pkg/x
sb_run "$MKPKG" build -o /pkg/refused.bin --inner B07 --public B3210 --board Unknown --image $'3:/pkg/x:0:k \e[2J'
sb_eq "build: a name with ESC is refused" 1 "$SB_RC"
sb_contains "build: says why, escaped" 'name "k \x1b[2J" contains a control character' "$SB_ERR"
sb_eq "build: writes nothing" absent "$([ -e /pkg/refused.bin ] || echo absent)"

# Text from a server reaches the log escaped: an error message of a TFTP server that the
# client prints (three attempts each), and a cloud location with a C1 control (the
# line's own check refuses only C0 bytes) in the start record. busybox's ftpget cuts a
# reply at its first control byte itself; its complaint about a greeting that holds them
# reaches the log all the same.
T=$PROBE_DIR/sandbox_transport_probe
# kind|transport type|port|the reply as logged
while IFS='|' read -r kind type port line; do
  rm -f /var/log/update.log /tmp/Program.bin /tmp/ready
  /usr/bin/python3 "$SOURCE_DIR/tests/sandbox/control_reply_server.py" "$kind" "$port" 3 /tmp/ready &
  server=$!
  for _ in $(seq 100); do [ -e /tmp/ready ] && break; sleep 0.05; done
  [ -e /tmp/ready ] || sb_fail "precondition not reached: the $kind server"
  sb_run "$T" head "$type" 127.0.0.1 u p Program.bin ""
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
  sb_eq "$kind reply: the download fails" "head=-1" "$(printf '%s' "$SB_ERR" | grep '^head=')"
  sb_eq "$kind reply: no control byte on the console" 0 "$(printf '%s' "$SB_OUT$SB_ERR" | raw)"
  sb_eq "$kind reply: no control byte in the log" 0 "$(raw < /var/log/update.log)"
  sb_eq "$kind reply: logged escaped, once an attempt" 3 "$(grep -cF -- "$line" /var/log/update.log)"
done <<'CASES'
ftp|1|21|]ftpget: unexpected server response: 421
tftp|0|69|]tftp: server error: (1) \x1b]0;PWNED\x07\x1b[2J\xc2\x9b2J bye
CASES

fresh
sb_run "$U" -mycloud $'http://127.0.0.1:1/P\xc2\x9b2J.bin' all -check
sb_eq "cloud location: no control byte on the console" 0 "$(printf '%s' "$SB_OUT$SB_ERR" | raw)"
sb_eq "cloud location: no control byte in the log" 0 "$(raw < /var/log/update.log)"
sb_contains "cloud location: the start record escaped" 'Start update process: ' "$SB_OUT"
sb_contains "cloud location: the location escaped" '-mycloud http://127.0.0.1:1/P\xc2\x9b2J.bin all -check' "$SB_OUT"
sb_done
