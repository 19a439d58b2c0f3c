# Cloud transport against a scripted server that stalls: resumption with a Range
# request, 206 and the appended file; a stall before any byte; a server that ignores the
# Range; an endless header. Uses the test-only build whose low-speed window is 2 s
# instead of 30 s.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
T=$PROBE_DIR/sandbox_transport_fast_probe
STAT=/tmp/download_stat.log
RATE=/tmp/update_rate.log
BP="]Http breakpoint transmission fails. err is"

mkdir -p /srv/www
mkpkg /srv/www/Program.bin STALL 1000000
start_stall_server 8081 /srv/www/Program.bin
URL=http://127.0.0.1:8081
HEAD_OK="head=0
STALL\$0\$V1.0.0\$0"
cloud() { local url=$1; shift; sb_run "$T" head 5 "" "" "" /tmp/Program.bin "$url" "$@"; }

# Two stalls, after 30 % and 60 %: while the first one lasts the status file holds 30
# and the update rate 15; each further attempt asks for the rest and appends it; one
# breakpoint record per stall, then the final 206. (libcurl judges the speed over its
# last few seconds, so each stall lasts some seconds longer than the window.)
fresh
: > /srv/stall.log
"$T" head 5 "" "" "" /tmp/Program.bin "$URL/stall/30,60" show >/srv/out 2>/srv/err &
probe=$!
during=""
for _ in $(seq 200); do
  if [ "$(cat $STAT 2>/dev/null)" = "Stat:0,DownladRate:30" ]; then
    sleep 0.5
    during="$(content $STAT) $(content $RATE) $(stat -c %s /tmp/Program.bin)"
    break
  fi
  sleep 0.05
done
wait $probe
if [ -z "$during" ]; then
  sb_fail "stalled at 30 %: precondition not reached (the status file never said 30)"
else
  sb_eq "stalled at 30 %: status, rate, bytes on disk" "[Stat:0,DownladRate:30] [15] 300000" "$during"
fi
sb_eq "two stalls: result" "$HEAD_OK
err=0 pct=50 done=0 stat=0 rate=100" "$(cat /srv/err)"
sb_eq "two stalls: the file is whole" same "$(cmp -s /tmp/Program.bin /srv/www/Program.bin && echo same)"
sb_eq "two stalls: requests" "range=None
range=bytes=300000-
range=bytes=600000-" "$(sed -n 's/.* range=/range=/p' /srv/stall.log)"
sb_eq "two stalls: breakpoint records" "$BP 28/200
$BP 28/206
$BP 0/206" "$(grep -o "$BP.*" $LOG)"
sb_eq "two stalls: status file" "[Stat:0,DownladRate:100]" "$(content $STAT)"

# A resume whose remaining part is below the minimum package size is still a whole
# package: the size is what came before plus the rest.
fresh
cloud "$URL/stall/99" show
sb_eq "resume near the end: a good download" "$HEAD_OK
err=0 pct=50 done=0 stat=0 rate=100" "$SB_ERR"
sb_eq "resume near the end: the file is whole" same "$(cmp -s /tmp/Program.bin /srv/www/Program.bin && echo same)"

# Failures end with 4, the package and status file removed, rate 101: transfers that
# libcurl ends with an error (an endless header ends at its header size limit; its code
# depends on the libcurl release), and replies that it completes "without error" but
# that are no package, where the HTTP status and the byte count decide.
while IFS='|' read -r name path record; do
  fresh
  SB_TIMEOUT=40 cloud "$URL$path" show
  sb_eq "$name: result" "head=4" "$(res | sed -n 1p)"
  sb_match "$name: ErrorCode, Stat" '^err=-1 pct=[0-9]+ done=0 stat=4 ' "$(res | tail -1)"
  sb_contains "$name: record" "$record" "$(cat $LOG)"
  sb_eq "$name: files removed, rate 101" "missing missing [101]" \
    "$(content /tmp/Program.bin) $(content $STAT) $(content $RATE)"
done <<'CASES'
stall before any byte|/nobyte|]Fail to call curl_easy_perform, err:28
resume answered with the whole file|/norange/40|]Fail to call curl_easy_perform, err:33
endless header|/endless|]Fail to call curl_easy_perform, err:
500 whose body is the package|/status/500|]Http download failed, server replied 500.
20 KB 404 page|/status/404/20000|]Http download failed, server replied 404.
stall at 30 % then 416|/refuse/30|]Http download failed, server replied 416.
CASES
sb_eq "stall before any byte: one attempt" 1 "$(count "GET /nobyte" /srv/stall.log)"

# The same server answering 200 with the whole package is a good download.
fresh
cloud "$URL/status/200" show
sb_eq "200 with the package: result" "$HEAD_OK
err=0 pct=50 done=0 stat=0 rate=100" "$SB_ERR"

sb_done
