# Servers that misbehave: a download that stalls and resumes is measured against the
# whole package, and a session that gives up during a download leaves no "running"
# record; redirects stay on HTTP(S); an FTP path or user that begins with "-" is no
# option of the client.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
STAT=/tmp/download_stat.log
RATE=/tmp/update_rate.log
# Builds of the program whose watch polls every 20 ms (601 polls: about 12 s), one of
# them with the 2-second low-speed window of the cloud transport.
UF=$UPDATE_FAST_WATCH_BIN
UFC=$UPDATE_FAST_CLOUD_BIN

PW='ftp-Secret9'
start_vsftpd nvrftp "$PW" /srv/ftp
mkdir -p /srv/www
: > /srv/www/Program.bin
start_stall_server 8081 /srv/www/Program.bin || sb_fail "precondition not reached: stall server"
# The same, holding a stalled connection for 60 s.
start_stall_server 8082 /srv/www/Program.bin 60 || sb_fail "precondition not reached: stall server (60 s)"
URL=http://127.0.0.1:8081
# The stand-ins cover /usr/sbin after the servers started.
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
package served
cp /pkg/served/Program.bin /srv/www/Program.bin
mkdir -p "/srv/ftp/-P2"
cp /pkg/served/Program.bin /srv/ftp/Program.bin
cp /pkg/served/Program.bin "/srv/ftp/-P2/Program.bin"
chmod -R a+rX /srv/ftp
# Both files of the install set-up's fresh start, and the status files.
fresh() { rm -rf /tmp/calls /tmp/flash $LOG /tmp/Program.bin /tmp/memupdate $STAT $RATE; install_tool; }

# ---- The share of the whole package, resumed or not ----
# The record after each step: the first attempt stops at 40 %; the resumed one starts
# from 0 with only the rest as its total; a reply whose length does not match the
# earlier ones (the whole size again) does not pull the figure back.
fresh
sb_run "$PROBE_DIR/sandbox_transport_probe" init url http://h/P progress 100000 40000 show before 40000 \
  progress 0 0 show progress 60000 6000 show progress 100000 10 show progress 60000 60000 show
sb_eq "resumed record: share of the whole, never falling" "init=0
err=0 pct=20 done=0 stat=0 rate=40
err=0 pct=20 done=0 stat=0 rate=40
err=0 pct=23 done=0 stat=0 rate=46
err=0 pct=23 done=0 stat=0 rate=46
err=0 pct=50 done=0 stat=0 rate=100" "$SB_ERR"
# A new download counts no bytes of an earlier one.
fresh
sb_run "$PROBE_DIR/sandbox_transport_probe" before 40000 init url http://h/P progress 100000 10000 show
sb_eq "new download: no earlier bytes" "init=0
err=0 pct=5 done=0 stat=0 rate=10" "$SB_ERR"
# Once the session gave the run up, the progress reports change neither the record nor
# the status file (the transfer stops at the report).
fresh
sb_run "$PROBE_DIR/sandbox_transport_probe" init url http://h/P progress 100000 72000 giveup progress 100000 73000 show
sb_eq "given up: record unchanged" "init=0
err=0 pct=36 done=0 stat=0 rate=72" "$SB_ERR"
sb_eq "given up: status file unchanged" "[Stat:0,DownladRate:72]" "$(content $STAT)"

# The session's watch over a download that stalled and resumed, a poll a step (a second
# in the product): 4 bytes a poll (four times the low-speed limit) bring 2 % of the
# package (one step of the merged rate) within the watch's 601 polls, 3 bytes a poll do
# not: the watch still ends a download too slow for it. Columns: name | size, stall
# point, bytes per poll | watch result.
while IFS='|' read -r name args result; do
  fresh
  # shellcheck disable=SC2086
  sb_run "$PROBE_DIR/sandbox_transport_probe" init url http://h/P resumewatch $args
  sb_eq "$name: watch, falls of the status file" "init=0
watch=$result fell=0" "$(printf '%s' "$SB_ERR" | sed 's/ polls=[0-9]*//')"
done <<'CASES'
stall at 90 %, 4 bytes a poll|100000 90000 4|0
stall at 40 %, 4 bytes a poll|100000 40000 4|0
stall at 90 %, 3 bytes a poll|100000 90000 3|-5
CASES

# The same with the program: a download that stalls at 80 % and gets the rest in 20
# pieces 1.5 s apart, under the watch of about 12 s. The status file never falls, and
# the run ends well.
fresh
: > /srv/stall.log
"$UFC" -mycloud "$URL/trickle/80/20/1.5" all -check >/srv/out 2>&1 &
run=$!
seen=""
for _ in $(seq 1800); do
  kill -0 $run 2>/dev/null || break
  r=$(sed -n 's/^Stat:0,DownladRate:\([0-9]*\)$/\1/p' $STAT 2>/dev/null)
  [ -n "$r" ] && [ "$r" != "${seen##* }" ] && seen="$seen $r"
  sleep 0.05
done
kill $run 2>/dev/null
wait $run
rc=$?
if grep -q "range=bytes=" /srv/stall.log; then
  sb_eq "trickle after a resume: the run ends well" 0 "$rc"
  sb_lacks "trickle after a resume: no watch time-out" "err:-5" "$(cat $LOG)"
  fell=no prev=0
  for r in $seen; do [ "$r" -lt "$prev" ] && fell="yes ($seen)"; prev=$r; done
  sb_eq "trickle after a resume: the status file never falls" no "$fell"
else
  sb_fail "trickle after a resume: precondition not reached (no resumed request)"
fi

# On a terminal the line counts the bytes of every attempt: after a stall at 50 % and the
# resume, its last figure is the whole package at 100 %.
fresh
"$PROBE_DIR/sandbox_session_probe" pty /tmp/resume.screen -- "$UFC" -mycloud "$URL/stall/50" all -check >/dev/null
if grep -q "err is 28/200" $LOG; then
  sb_match "resumed download on a terminal: the whole package drawn" \
    'downloading: ([0-9.]+) KiB of \1 KiB \(100%\)' "$(tr '\r' '\n' < /tmp/resume.screen | tail -20)"
else
  sb_fail "resumed download on a terminal: precondition not reached (no stall)"
fi

# ---- A run that the watch ends during a download ----
# The server stops after 72 % and holds the connection for 60 s: the watch (about 12 s)
# ends the verify-only run while the product's 30-second low-speed window still waits,
# and its clean-up removes the package and the rate file. The status file is then
# failed or gone, never "running" at 72 %.
fresh
sb_run "$UF" -mycloud "http://127.0.0.1:8082/stall/72" all -check
ended=$(grep -n 'err:-5' $LOG | head -1 | cut -d: -f1)
transfer=$(grep -n 'Http breakpoint transmission fails' $LOG | head -1 | cut -d: -f1)
if [ -z "$ended" ] || { [ -n "$transfer" ] && [ "$transfer" -lt "$ended" ]; }; then
  sb_fail "watch ends a download: precondition not reached (the transfer ended before the watch)"
else
  sb_eq "watch ends a download: exit status" 251 "$SB_RC"
  sb_match "watch ends a download: status file failed or gone" '^(missing|\[Stat:4,DownladRate:[0-9]+\])$' \
    "$(content $STAT)"
  sb_eq "watch ends a download: package and rate file removed" "missing missing" \
    "$(content /tmp/Program.bin) $(content $RATE)"
fi

# ---- Redirects stay on HTTP(S) ----
# A download redirected to FTP (where the package lies, and whose 226 reply would pass
# for a 2xx) or started on it is refused by the library before any FTP connection; a
# redirect to HTTP is followed. Columns: name | URL | result | record.
FTP_URL="ftp://nvrftp:$PW@127.0.0.1/Program.bin"
while IFS='|' read -r name url result record; do
  fresh; : > /srv/vsftpd.log
  url=${url//FTP_URL/$FTP_URL}
  sb_run "$T" head 5 "" "" "" /tmp/Program.bin "$url"
  sb_eq "$name: result" "head=$result" "$(printf '%s' "$SB_ERR" | sed -n 1p)"
  sb_contains "$name: record" "$record" "$(cat $LOG)"
  [ "$result" = 0 ] || sb_eq "$name: no FTP connection" "" "$(grep -i connect /srv/vsftpd.log)"
done <<CASES
redirect to FTP|$URL/moved/FTP_URL|4|]Fail to call curl_easy_perform, err:1
FTP from the start|FTP_URL|4|]Fail to call curl_easy_perform, err:1
redirect to a file|$URL/moved/file:///srv/ftp/Program.bin|4|]Fail to call curl_easy_perform, err:1
redirect to HTTP|$URL/moved/$URL/status/200|0|]open file:/tmp/Program.bin
CASES
# The whole program: the run fails instead of installing what came by FTP.
fresh; : > /srv/vsftpd.log
sb_run "$UPDATE_BIN" -mycloud "$URL/moved/$FTP_URL" all -check
sb_eq "redirect to FTP: the run fails" 4 "$SB_RC"
sb_eq "redirect to FTP: no FTP connection" "" "$(grep -i connect /srv/vsftpd.log)"
sb_lacks "redirect to FTP: the password stays out of the log" "$PW" "$(cat $LOG)"

# ---- An FTP path or user that begins with "-" ----
# The names reach the client as operands and values, never as its options: "-path -P2"
# fetches "-P2/Program.bin" instead of setting the port.
fresh
sb_run "$T" head 1 127.0.0.1 nvrftp "$PW" "-P2/Program.bin" ""
sb_eq "path -P2: fetched" "head=0" "$(printf '%s' "$SB_ERR" | sed -n 1p)"
sb_eq "path -P2: the package arrived whole" same "$(cmp -s /tmp/Program.bin /srv/ftp/-P2/Program.bin && echo same)"
# A user and password that begin with "-" log in as given (the server's accounts have
# no such user: its refusal is the answer to the login the client made).
fresh; : > /srv/vsftpd.log
sb_run "$T" head 1 127.0.0.1 "-P2" "-c" "Program.bin" ""
sb_eq "user -P2: not fetched" "head=-1" "$(printf '%s' "$SB_ERR" | sed -n 1p)"
sb_eq "user -P2: the login asked for" 3 "$(count '"USER -P2"' /srv/vsftpd.log)"
sb_eq "user -P2: refused by the server" 3 "$(count 'unexpected server response to PASS: 530' $LOG)"
# The whole program with "-path -P2".
fresh
sb_run "$UPDATE_BIN" -ftp 127.0.0.1 all -path -P2 -username nvrftp -password "$PW" -check
sb_eq "-path -P2: the run checks the package" 0 "$SB_RC"
sb_contains "-path -P2: the name fetched" "'-P2/Program.bin'" "$(cat $LOG)"

sb_done
