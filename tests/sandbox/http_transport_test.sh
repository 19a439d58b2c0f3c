# Cloud transport against lighttpd: the normal path with the status and rate files at
# each step, a redirect, too many redirects, a 404 page, no stated length, no server,
# an existing package, a location too long, a body larger than the free space of /tmp.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
STAT=/tmp/download_stat.log
RATE=/tmp/update_rate.log

mkdir -p /srv/www
mkpkg /srv/www/Program.bin CLOUD 3000000
# The smallest package a cloud download accepts, and one byte less.
mkpkg /srv/www/size10240.bin CLOUD 10240
mkpkg /srv/www/size10239.bin CLOUD 10239
printf 'printf "Content-Type: application/octet-stream\\r\\n\\r\\n"; cat /srv/www/Program.bin\n' > /srv/www/nolen.cgi
start_lighttpd /srv/www
HEAD_OK="head=0
CLOUD\$0\$V1.0.0\$0"
# cloud URL [OPS...]: the worker's fetch of a cloud package, then further operations.
cloud() { local url=$1; shift; sb_run "$T" head 5 "" "" "" /tmp/Program.bin "$url" "$@"; }

# Normal path: the whole file, status 0 at 100 %, the update rate then follows the
# installation as (p + 100) / 2.
fresh
cloud http://127.0.0.1/Program.bin show rate 60 show rate 100 show
sb_eq "normal: results" "$HEAD_OK
err=0 pct=50 done=0 stat=0 rate=100
err=0 pct=80 done=0 stat=0 rate=100
err=0 pct=100 done=0 stat=0 rate=100" "$SB_ERR"
sb_eq "normal: the package arrived whole" same "$(cmp -s /tmp/Program.bin /srv/www/Program.bin && echo same)"
sb_eq "normal: status file" "[Stat:0,DownladRate:100]" "$(content $STAT)"
sb_eq "normal: rate file" "[100]" "$(content $RATE)"
sb_eq "normal: status file mode" 644 "$(stat -c %a $STAT)"
sb_eq "normal: console is quiet" "" "$SB_OUT"
sb_lacks "normal: no breakpoint record" "breakpoint" "$(cat $LOG)"
sb_contains "normal: head file record" "]open file:/tmp/Program.bin" "$(cat $LOG)"

# (The status and rate files in mid-transfer are checked during a stall, where they hold
# still: http_stall_test.)

# Redirects: one is followed; more than three end the transfer.
fresh
cloud http://127.0.0.1/old/Program.bin
sb_eq "redirect followed" "$HEAD_OK" "$SB_ERR"

# Exactly 10240 bytes is a package (10239 is "too small": the failures below).
fresh
cloud http://127.0.0.1/size10240.bin
sb_eq "10240 bytes: accepted" "$HEAD_OK" "$SB_ERR"
sb_eq "10240 bytes: arrived whole" same "$(cmp -s /tmp/Program.bin /srv/www/size10240.bin && echo same)"

# Another program keeps a shared lock on the status file for the whole download (as any
# local user can): the download neither fails nor waits for it, but for a few seconds
# at its end; its final record then goes over the lock, so that the file and the update
# rate show the finished download. (The failure ends: download_records_test.)
fresh
printf 'Stat:1,DownladRate:0' > $STAT
exec 7<$STAT
flock -s 7
cloud http://127.0.0.1/Program.bin show 7<&-
exec 7<&-
sb_eq "status file locked throughout: the download completes" "$HEAD_OK
err=0 pct=50 done=0 stat=0 rate=100" "$SB_ERR"
sb_eq "status file locked throughout: the package arrived whole" same "$(cmp -s /tmp/Program.bin /srv/www/Program.bin && echo same)"
sb_eq "status file locked throughout: the final record" "[Stat:0,DownladRate:100]" "$(content $STAT)"
sb_contains "status file locked throughout: logged" \
  "/tmp/download_stat.log is locked by another program, final download status written without the lock." "$(cat $LOG)"

# Failures. Columns: name | URL | result | the curl record expected in the log |
# result/response code of the breakpoint record (- for none).
while IFS='|' read -r name url result record breakpoint; do
  fresh
  cloud "$url" show
  r=$(res)
  sb_eq "$name: result, ErrorCode, Stat" "head=$result
err=-1 stat=$result" "$(printf '%s' "$r" | sed -n 1p)
$(printf '%s' "$r" | sed -n '$s/ pct=.* stat=\([0-9]*\) .*/ stat=\1/p')"
  sb_contains "$name: record" "$record" "$(cat $LOG)"
  if [ "$breakpoint" = - ]; then
    sb_lacks "$name: no breakpoint record" "breakpoint" "$(cat $LOG)"
  else
    sb_contains "$name: breakpoint record" "]Http breakpoint transmission fails. err is $breakpoint" "$(cat $LOG)"
  fi
  sb_contains "$name: failure merged" "Download failed err is[$result]" "$(cat $LOG)"
  sb_eq "$name: callers' records" "1 2" "$(count 'download version failed.' $LOG) $(count 'Get remote bin file failed.' $LOG)"
  sb_eq "$name: package and status file removed, rate 101" "missing missing [101]" \
    "$(content /tmp/Program.bin) $(content $STAT) $(content $RATE)"
done <<'CASES'
too many redirects|http://127.0.0.1/loop/x|4|]Fail to call curl_easy_perform, err:47|47/301
404 page|http://127.0.0.1/nothere.bin|2|]File too small, maybe no file on website.|0/404
10239 bytes|http://127.0.0.1/size10239.bin|2|]File too small, maybe no file on website.|-
no stated length|http://127.0.0.1/nolen.cgi|2|]File too small, maybe no file on website.|-
no server|http://127.0.0.1:9/Program.bin|4|]Fail to call curl_easy_perform, err:7|7/0
not a location|no such scheme://x|4|]Fail to call curl_easy_perform, err:3|3/0
CASES

# A package already in place is taken as it is: nothing is fetched, no status record.
fresh
mkpkg /tmp/Program.bin PRESENT 20000
cloud http://127.0.0.1:9/unused rate 60 show
sb_eq "existing package: its head, the plain rate" "head=0
PRESENT\$0\$V1.0.0\$0
err=0 pct=60 done=0 stat=0 rate=0" "$SB_ERR"
sb_eq "existing package: no status file" missing "$(content $STAT)"

# Local and web packages: the head of the named file, no command, no download.
for type in 3 2; do
  fresh
  mkpkg /mnt/usb/Program.bin LOCAL 20000
  sb_run "$T" head $type 127.0.0.1 admin pw /mnt/usb/Program.bin http://127.0.0.1:9/unused
  sb_eq "type $type: head of the local file" "head=0
LOCAL\$0\$V1.0.0\$0" "$SB_ERR"
  sb_eq "type $type: nothing loaded" "" "$SB_OUT"
  sb_eq "type $type: only the head file record" "]open file:/mnt/usb/Program.bin" \
    "$(grep -o '].*' $LOG | grep -v '^]read head')"
done
rm -rf /mnt/usb

# A location longer than the record holds is refused, not cut and fetched.
fresh
long="http://127.0.0.1/$(head -c 283 /dev/zero | tr '\0' 'a')"
cloud "$long"
sb_eq "300-character location: result" "head=4" "$(printf '%s' "$SB_ERR" | head -1)"
sb_contains "300-character location: record" "Download location longer than 255 characters." "$SB_OUT"
sb_eq "300-character location: nothing requested" 0 "$(count 'aaaa' /srv/lighttpd-access.log)"
ok255="http://127.0.0.1/old/$(head -c 230 /dev/zero | tr '\0' 'b')"
ln -s Program.bin "/srv/www/${ok255#http://127.0.0.1/old/}"
fresh
cloud "$ok255"
sb_eq "255-character location still works" "$HEAD_OK" "$SB_ERR"

# More data than /tmp can hold: a write error ends the transfer, the partial package
# is removed.
fresh
# The build tree may itself lie under /tmp: run a copy of the probe from outside it.
cp "$T" /sandbox/transport_probe
T=/sandbox/transport_probe
mount -t tmpfs -o size=1m small-tmp /tmp
cloud http://127.0.0.1/Program.bin show
sb_eq "full /tmp: result" "head=4" "$(res | sed -n 1p)"
sb_match "full /tmp: ErrorCode, Stat" '^err=-1 pct=[0-9]+ done=0 stat=4 ' "$(res | tail -1)"
sb_contains "full /tmp: write error" "]Fail to call curl_easy_perform, err:23" "$(cat $LOG)"
sb_eq "full /tmp: files removed, rate 101" "missing missing [101]" \
  "$(content /tmp/Program.bin) $(content $STAT) $(content $RATE)"
umount /tmp

sb_done
