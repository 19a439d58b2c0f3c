# The download status record at the ends of a cloud download and while a slow one runs,
# against lighttpd: a reader that keeps a shared lock on the status file when a download
# ends too small (the error page never stays behind as the package, and the next run
# fetches again), and a transfer whose percentage holds still for seconds (the status
# files are rewritten all the same, so their modification time moves on).
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
STAT=/tmp/download_stat.log
RATE=/tmp/update_rate.log
FINAL_SKIP="is locked by another program, download status removed instead."

mkdir -p /srv/www
mkpkg /srv/www/Program.bin CLOUD 20000
# A gigabyte of nothing (sparse) sent at 32 KiB/s: the percentage stays 0 for minutes.
truncate -s 1G /srv/www/slow.bin
start_lighttpd /srv/www || sb_fail "precondition not reached: lighttpd"
cat > /srv/slow.conf <<'CONF'
server.document-root = "/srv/www"
server.bind = "127.0.0.1"
server.port = 8080
server.errorlog = "/srv/slow-error.log"
connection.kbytes-per-second = 32
CONF
/usr/sbin/lighttpd -D -f /srv/slow.conf &
SERVER_PIDS+=($!)
for _ in $(seq 50); do /usr/bin/curl -s -o /dev/null http://127.0.0.1:8080/ && break; sleep 0.1; done
HEAD_OK="head=0
CLOUD\$0\$V1.0.0\$0"
# fetch URL: the worker's fetch of a cloud package, in the background; $probe is its id.
fetch() { "$T" head 5 "" "" "" /tmp/Program.bin "$1" 7<&- >/srv/out 2>/srv/err & probe=$!; }
# A bounded wait for the probe (it ends by itself in every case below).
finish() {
  for _ in $(seq 300); do kill -0 $probe 2>/dev/null || break; sleep 0.1; done
  kill $probe 2>/dev/null
  wait $probe
}
# The status file as a cooperating reader reads it: under a shared lock.
readstat() { flock -s $STAT cat $STAT 2>/dev/null; }

# A reader holds a shared lock on the status file from before the download until after
# it (run), or lets go once the transfer has ended, while the run waits to write its
# final record (final). Either way the 404 page is gone and the status file does not say
# running: the record landed and the merge removed the file (2), or the file was removed
# for the record that could not land (4).
for hold in run final; do
  fresh
  # The file as an earlier run left it, so that the reader locks the file this run writes.
  printf 'Stat:1,DownladRate:0' > $STAT
  exec 7<$STAT
  flock -s 7
  fetch http://127.0.0.1/nothere.bin
  if [ $hold = final ]; then
    # The reply is logged as soon as the transfer ends, before the final record.
    for _ in $(seq 200); do grep -qF "err is 0/404" $LOG 2>/dev/null && break; sleep 0.05; done
    # Long past a brief wait for the lock, well within the final record's.
    sleep 1
    exec 7<&-
    finish
  else
    finish
    exec 7<&-
  fi
  sb_contains "$hold: precondition: the reader's lock kept records out" \
    "/tmp/download_stat.log is locked by another program, download status not written." "$(cat $LOG)"
  if [ $hold = final ] && grep -qF "$FINAL_SKIP" $LOG; then
    sb_fail "final: precondition not reached (the lock was let go after the final record's wait)"
  fi
  sb_eq "$hold: too small" "head=2" "$(head -1 /srv/err)"
  sb_eq "$hold: error page and status file gone" "missing missing" "$(content /tmp/Program.bin) $(content $STAT)"
  case $hold in
    run) sb_contains "run: the final record's skip is logged" "$FINAL_SKIP" "$(cat $LOG)"
         sb_contains "run: failure merged" "Download failed err is[4]" "$(cat $LOG)" ;;
    final) sb_contains "final: the record waited and landed" "Download failed err is[2]" "$(cat $LOG)" ;;
  esac
  # The next run finds nothing left behind: it fetches the package that is there now.
  rm -f $LOG
  fetch http://127.0.0.1/Program.bin
  finish
  sb_eq "$hold: the next run fetches again" "$HEAD_OK" "$(cat /srv/err)"
done

# A slow transfer at 0 %: the record does not change, yet both status files are
# rewritten again and again while it runs (each file's modification time moves twice).
fresh
fetch http://127.0.0.1:8080/slow.bin
running=no
for _ in $(seq 200); do
  if [ "$(readstat)" = "Stat:0,DownladRate:0" ] && [ -s /tmp/Program.bin ] && [ -e $RATE ]; then
    running=yes
    break
  fi
  sleep 0.05
done
sb_eq "slow: precondition: the transfer runs at 0 %" yes "$running"
moves=0
if [ $running = yes ]; then
  stat0=$(stat -c %y $STAT) rate0=$(stat -c %y $RATE)
  for _ in $(seq 150); do
    sleep 0.1
    stat1=$(stat -c %y $STAT) rate1=$(stat -c %y $RATE)
    # Both move: each status record refreshes the update rate.
    if [ "$stat1" != "$stat0" ] && [ "$rate1" != "$rate0" ]; then
      moves=$((moves + 1))
      stat0=$stat1 rate0=$rate1
      [ $moves -ge 2 ] && break
    fi
  done
fi
still=$(readstat)
kill $probe 2>/dev/null
wait $probe
[ "$still" = "Stat:0,DownladRate:0" ] || sb_fail "slow: precondition not reached (the record changed: $still)"
sb_eq "slow: both status files rewritten while the record holds still" 2 "$moves"

sb_done
