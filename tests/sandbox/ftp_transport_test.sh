# FTP transport against vsftpd with the busybox ftpget client: a good transfer with a
# password full of shell syntax, the masked command record, a wrong password, a missing
# file, a user and a name with shell syntax.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"

PW="x;touch /tmp/pwned \$(touch /tmp/pwned) \`touch /tmp/pwned\` it's"
start_vsftpd nvrftp "$PW" /srv/ftp
mkpkg /srv/ftp/Program.bin GOOD 300000

fresh
sb_run "$T" head 1 127.0.0.1 nvrftp "$PW" Program.bin ""
sb_eq "good transfer" "head=0
GOOD\$0\$V1.0.0\$0" "$SB_ERR"
sb_eq "the package arrived whole" same "$(cmp -s /tmp/Program.bin /srv/ftp/Program.bin && echo same)"
sb_eq "console" "loading Program.bin....
done!
" "$SB_OUT
"
sb_contains "command record with the password masked" \
  "]loading cmd: mkdir -p /tmp;ftpget -u 'nvrftp' -p '***' -- '127.0.0.1' /tmp/Program.bin 'Program.bin' 2>>/var/log/update.log
" "$(cat $LOG)
"
sb_lacks "the password never appears in the log" "touch" "$(cat $LOG)"
sb_contains "head file record" "]open file:/tmp/Program.bin" "$(cat $LOG)"
sb_eq "the password ran nothing" missing "$(content /tmp/pwned)"

# Failures: three attempts each, the client's complaint in the log, -1.
while IFS='|' read -r name user pass file complaint; do
  [ "$pass" = PW ] && pass=$PW
  fresh
  sb_run "$T" head 1 127.0.0.1 "$user" "$pass" "$file" ""
  sb_eq "$name: -1" "head=-1" "$(printf '%s' "$SB_ERR" | head -1)"
  sb_eq "$name: three client runs" 3 "$(count "$complaint" $LOG)"
  sb_eq "$name: console" "loading Program.bin....
load bin file failed! please try again!
Get remote bin file failed.
" "$SB_OUT
"
  sb_eq "$name: nothing ran" missing "$(content /tmp/pwned)"
done <<'CASES'
wrong password|nvrftp|wrong|Program.bin|530 Login incorrect
missing file|nvrftp|PW|nothere.bin|550 Failed to open file
user with shell syntax|x;touch /tmp/pwned|PW|Program.bin|530
name with shell syntax|nvrftp|PW|$(touch /tmp/pwned)|550 Failed to open file
CASES
sb_lacks "no password in any record" "$PW" "$(cat $LOG)"

sb_done
