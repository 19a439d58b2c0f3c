# TFTP transport against tftpd-hpa with the busybox client: a good transfer and its
# records, request values that carry shell syntax, a missing file, a command too long.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"

start_syslog
mkdir -p /srv/tftp
start_tftpd /srv/tftp
mkpkg /srv/tftp/Program.bin GOOD 300000

for type in 0 4; do
  fresh
  sb_run "$T" head $type 127.0.0.1 "" "" Program.bin ""
  sb_eq "type $type: good transfer" "head=0
GOOD\$0\$V1.0.0\$0" "$SB_ERR"
  sb_eq "type $type: the package arrived whole" same "$(cmp -s /tmp/Program.bin /srv/tftp/Program.bin && echo same)"
  sb_eq "type $type: console" "loading Program.bin....
done!
" "$SB_OUT
"
  sb_contains "type $type: command record" "]loading cmd: mkdir -p /tmp;tftp -g -r 'Program.bin' -l /tmp/Program.bin '127.0.0.1' -b 8192 2>>/var/log/update.log
" "$(cat $LOG)
"
  sb_contains "type $type: head file record" "]open file:/tmp/Program.bin" "$(cat $LOG)"
done

# Whatever waits at /tmp/Program.bin (someone else's file, a FIFO, a link) is not written
# through: the client writes a file of the tool's own, which nobody else may write.
# what|how it is made
while IFS='|' read -r what make; do
  fresh
  printf 'their bytes' > /tmp/theirs; chown 65534:65534 /tmp/theirs
  eval "$make"
  sb_run "$T" get 0 127.0.0.1 "" "" Program.bin ""
  sb_eq "$what: fetched" "get=0" "$SB_ERR"
  sb_eq "$what: a plain root file 644 holds the package" "regular file 0:644 same" \
    "$(stat -c '%F %u:%a' /tmp/Program.bin) $(cmp -s /tmp/Program.bin /srv/tftp/Program.bin && echo same)"
  sb_eq "$what: nothing written through" "their bytes" "$(cat /tmp/theirs)"
done <<'PLANTED'
someone else's file|cp -p /tmp/theirs /tmp/Program.bin
someone else's file open to all|cp -p /tmp/theirs /tmp/Program.bin; chmod 666 /tmp/Program.bin
a FIFO|mkfifo /tmp/Program.bin
a link to their file|ln -s /tmp/theirs /tmp/Program.bin
PLANTED
rm -f /tmp/theirs

# Names with shell syntax reach the server literally and run nothing.
mkdir -p '/srv/tftp/x;touch /tmp'
while IFS='|' read -r name tag; do
  mkpkg "/srv/tftp/$name" "$tag" 20000
  fresh
  sb_run "$T" head 0 127.0.0.1 "" "" "$name" ""
  sb_eq "name <$name> fetched literally" "head=0
$tag\$0\$V1.0.0\$0" "$SB_ERR"
  sb_contains "name <$name> requested literally" "filename $name" "$(cat /srv/syslog)"
done <<'NAMES'
x;touch /tmp/pwned|SEMI
$(touch /tmp/pwned)|SUBST
`touch /tmp/pwned`|BACKTICK
my file.bin|BLANK
it's|QUOTE
NAMES
sb_eq "no injected command ran" missing "$(content /tmp/pwned)"

# A server address with shell syntax: the client is asked for that host and fails.
# The client gives up at once on that name, which shows the one-second pause after
# each of the three runs.
fresh
start=$(/usr/bin/date +%s%N)
sb_run "$T" get 0 '127.0.0.1;touch /tmp/pwned' "" "" Program.bin ""
elapsed=$(( ($(/usr/bin/date +%s%N) - start) / 1000000 ))
sb_eq "address with shell syntax fails" "get=-1" "$SB_ERR"
sb_eq "address with shell syntax: three client runs" 3 "$(grep -c ']tftp: ' $LOG)"
sb_match "three runs one second apart (${elapsed} ms)" '^[3-9][0-9]{3}$' "$elapsed"
sb_eq "address with shell syntax runs nothing" missing "$(content /tmp/pwned)"

# A missing file: three attempts, then the failure records.
fresh
sb_run "$T" head 0 127.0.0.1 "" "" nothere.bin ""
sb_eq "missing file: -1" "head=-1" "$(printf '%s' "$SB_ERR" | head -1)"
sb_contains "missing file: the server was asked" "filename nothere.bin" "$(cat /srv/syslog)"
sb_eq "missing file: three client errors in the log" 3 "$(count 'File not found' $LOG)"
sb_eq "missing file: console" "loading Program.bin....
load bin file failed! please try again!
Get remote bin file failed.
" "$SB_OUT
"
sb_eq "missing file: no package left" missing "$(content /tmp/Program.bin)"

# A name that makes the command longer than its 512-byte buffer runs nothing.
fresh
long=$(head -c 500 /dev/zero | tr '\0' 'n')
sb_run "$T" get 0 127.0.0.1 "" "" "$long" ""
sb_eq "command too long: refused" "get=-1" "$SB_ERR"
sb_eq "command too long: console" "Download command too long.
Get remote bin file failed.
" "$SB_OUT
"
sb_eq "command too long: nothing requested" 0 "$(count "filename nnnn" /srv/syslog)"

sb_done
