# The progress operations and the two status files, through the real library at the
# real paths: the rate file, the download status file, the merge of a cloud download's
# rate into the update rate, and status files that are missing, foreign or garbage.
source "$SANDBOX_LIB"
T=$PROBE_DIR/sandbox_transport_probe
STAT=/tmp/download_stat.log
RATE=/tmp/update_rate.log
LOG=/var/log/update.log
umask 000
# A record as the tool leaves it: a root file that nobody else may write (under umask 000
# the shell would make it 0666, which reads as someone else's).
record() { printf "$@" > $STAT; chmod 644 $STAT; }

fresh() { rm -rf "$STAT" "$RATE" /tmp/Program.bin "$LOG"; }
# The probe's results without the line of a successful initialisation.
res() { printf '%s' "$SB_ERR" | grep -v '^init=0$'; }
content() { if [ -e "$1" ]; then printf '[%s]' "$(cat "$1")"; else echo missing; fi; }

# Without a cloud download the rate is the installation's own.
fresh
sb_run "$T" rate 60 show
sb_eq "plain rate: Percent" "err=0 pct=60 done=0 stat=0 rate=0" "$SB_ERR"
sb_eq "plain rate: rate file" "[60]" "$(content $RATE)"
sb_eq "plain rate: rate file mode" 644 "$(stat -c %a $RATE)"
sb_eq "plain rate: no status file" missing "$(content $STAT)"
printf '1234567' > $RATE
"$T" rate 9 >/dev/null
sb_eq "the rate file is emptied before each write" "[9]" "$(content $RATE)"

# Initialisation: status 1, rate 0, the rate file untouched, mode 0644.
fresh
sb_run "$T" url http://x/ init
sb_eq "init result" "init=0" "$SB_ERR"
sb_eq "init record" "[Stat:1,DownladRate:0]" "$(content $STAT)"
sb_eq "init status file mode" 644 "$(stat -c %a $STAT)"
sb_eq "init leaves the rate file alone" missing "$(content $RATE)"
sb_run "$T" initnull
sb_eq "init without a record" "init=-1" "$SB_ERR"
sb_contains "init without a record logs" "]Invalid param." "$(cat $LOG)"

# A download at 40 %: status 0/40, update rate half of it. After completion the
# installation's percentages p are published as (p + 100) / 2.
fresh
sb_run "$T" init url http://x/ progress 1000 400 show
sb_eq "40 %: record" "err=0 pct=20 done=0 stat=0 rate=40" "$(res)"
sb_eq "40 %: status file" "[Stat:0,DownladRate:40]" "$(content $STAT)"
sb_eq "40 %: rate file" "[20]" "$(content $RATE)"
sb_run "$T" init url http://x/ progress 1000 1000 rate 60 show
sb_eq "after the download, 60 is published as 80" "err=0 pct=80 done=0 stat=0 rate=100" "$(res)"
sb_eq "rate file 80" "[80]" "$(content $RATE)"
sb_run "$T" init url http://x/ progress 1000 1000 rate 100 show
r=$(res); sb_eq "100 stays 100" "[100] err=0 pct=100" "$(content $RATE) ${r% done*}"

# The percentage while the length is unknown stays within 0..100.
fresh
sb_run "$T" init url http://x/ progress 0 0 show progress 0 5000 show progress 1000 500 progress 0 0 show \
  progress 1000 2000 show progress -1 10 show
sb_eq "unknown total keeps the last rate; more than the total is 100" "err=0 pct=0 done=0 stat=0 rate=0
err=0 pct=0 done=0 stat=0 rate=0
err=0 pct=25 done=0 stat=0 rate=50
err=0 pct=50 done=0 stat=0 rate=100
err=0 pct=50 done=0 stat=0 rate=100" "$(res)"

# With Url set and the status file gone, every rate of 100 or less is a failure: 101,
# ErrorCode -1, package removed, "Download failed err is[4]".
fresh
touch /tmp/Program.bin
sb_run "$T" url http://x/ rate 50 show
sb_eq "missing status file: failure" "err=-1 pct=0 done=0 stat=0 rate=0" "$SB_ERR"
sb_eq "missing status file: rate file 101" "[101]" "$(content $RATE)"
sb_eq "missing status file: package removed" missing "$(content /tmp/Program.bin)"
sb_contains "missing status file: logged" "]Download failed err is[4]" "$(cat $LOG)"
sb_contains "missing status file: on the console" "Download failed err is[4]" "$SB_OUT$(cat $LOG)"

# A failure report: 101 in the rate file, the caller's code in ErrorCode (-1 for 0).
fresh
for c in -4 2 0; do
  sb_run "$T" fail "$c" show
  want=$c; [ "$c" = 0 ] && want=-1
  sb_eq "failure report $c" "[101] err=$want" "$(content $RATE) ${SB_ERR%% pct*}"
done
# 101 is written without reading the status file, which stays.
printf 'Stat:0,DownladRate:50' > $STAT
sb_run "$T" url http://x/ rate 101 show
sb_eq "101 does not consult the status file" "[101] err=-1 [Stat:0,DownladRate:50]" \
  "$(content $RATE) ${SB_ERR%% pct*} $(content $STAT)"

# Status files of every form: what the reader makes of them and what the merge of 60
# publishes. Columns: name | content (printf format) | read rate/status | merged 60.
long=$(head -c 300000 /dev/zero | tr '\0' 'x')
while IFS='|' read -r name text want_read want_merge; do
  fresh
  record "$text"
  sb_run "$T" read merge 60
  sb_eq "status file $name" "read=$want_read
merge=$want_merge" "$SB_ERR"
done <<'CASES'
initialised|Stat:1,DownladRate:0|0/1|30
running 40|Stat:0,DownladRate:40|40/0|50
complete|Stat:0,DownladRate:100|100/0|80
trailing text ignored|Stat:0,DownladRate:40\nStat:4,DownladRate:0|40/0|50
garbage|hello world|0/0|30
empty|%s|0/0|30
no rate|Stat:1|0/1|30
negative status|Stat:-4,DownladRate:90|0/0|30
rate out of range|Stat:0,DownladRate:4294967296|100/0|80
too small|Stat:2,DownladRate:100|100/2|101
failed|Stat:4,DownladRate:10|10/4|101
huge status|Stat:99999999999,DownladRate:10|10/4294967295|101
CASES
fresh
record 'Stat:0,DownladRate:30%s' "$long"
sb_run "$T" read
sb_eq "a huge line after the record" "read=30/0" "$SB_ERR"
record '%s' "$long"
sb_run "$T" read
sb_eq "a huge line of garbage" "read=0/0" "$SB_ERR"

# A failing status makes the merge remove the package and the status file.
fresh
record 'Stat:2,DownladRate:100'
touch /tmp/Program.bin
sb_run "$T" url http://x/ rate 30 show
sb_eq "too small: failure" "[101] err=-1" "$(content $RATE) ${SB_ERR%% pct*}"
sb_eq "too small: files removed" "missing missing" "$(content $STAT) $(content /tmp/Program.bin)"
sb_contains "too small: logged" "Download failed err is[2]" "$(cat $LOG)"

# A status file that exists but cannot be opened, or that someone else may have written
# (a file others may write, another user's): nothing is stored (7/9 stay), and the merge
# starts from status 5.
for kind in link open-to-all stranger; do
  fresh
  case $kind in
    link) ln -s download_stat.log $STAT ;;
    open-to-all) printf 'Stat:0,DownladRate:40' > $STAT; chmod 666 $STAT ;;
    stranger) printf 'Stat:0,DownladRate:40' > $STAT; chmod 644 $STAT; chown 65534:65534 $STAT ;;
  esac
  sb_run "$T" read merge 60
  sb_eq "$kind status file" "read=7/9
merge=101" "$SB_ERR"
  sb_contains "$kind: failed to open" "]failed to open" "$(cat $LOG)"
  sb_contains "$kind: status 5" "Download failed err is[5]" "$(cat $LOG)"
done

# The record writer replaces the whole previous text.
fresh
sb_run "$T" stat 0 100 write stat 0 5 write
sb_eq "write results" "write=0
write=0" "$SB_ERR"
sb_eq "a shorter record leaves nothing of the longer one" "[Stat:0,DownladRate:5]" "$(content $STAT)"
sb_eq "written record has no line end" 20 "$(wc -c < $STAT)"

# Any program that can read the status file can lock it. A holder that keeps the lock
# (shared or exclusive) costs the records written meanwhile, never the writer's time: each
# write returns 0 at once, the rate still follows, the skip is logged once. Once the
# holder lets go, records are written again. (The short wait for a holder that lets go is
# the unit test FileLock.)
for hold in -s -x; do
  fresh
  record 'Stat:1,DownladRate:0'
  exec 7<$STAT
  flock $hold 7
  # (The probe gets no copy of the holder's descriptor: the lock is the shell's alone.)
  sb_run "$T" url http://x/ stat 0 70 write stat 0 80 write 7<&-
  exec 7<&-
  sb_eq "lock kept ($hold): the writes return" "write=0
write=0" "$SB_ERR"
  sb_eq "lock kept ($hold): records skipped, rate refreshed" "[Stat:1,DownladRate:0] [0]" "$(content $STAT) $(content $RATE)"
  sb_eq "lock kept ($hold): logged once" 1 "$(grep -c '/tmp/download_stat.log is locked by another program, download status not written.' $LOG)"
  sb_run "$T" url http://x/ stat 0 70 write
  sb_eq "lock let go ($hold): record written" "write=0 [Stat:0,DownladRate:70] [35]" "$SB_ERR $(content $STAT) $(content $RATE)"
done

# A folder at the name is removed with what it holds and the record written.
fresh
mkdir -m 777 $STAT
ln -s /sandbox/victim $STAT/inside
echo victim > /sandbox/victim
sb_run "$T" url http://x/ stat 0 70 write
sb_eq "folder at the name: replaced" "write=0 [Stat:0,DownladRate:70]" "$SB_ERR $(content $STAT)"
sb_eq "folder at the name: nothing followed" victim "$(cat /sandbox/victim)"

# An unwritable status file (a mount point cannot be removed): -1, "failed to open",
# the rate is not refreshed.
fresh
mkdir $STAT
mount -t tmpfs stat-in-the-way $STAT
sb_run "$T" url http://x/ stat 0 70 write
sb_eq "status path cannot be made" "write=-1" "$SB_ERR"
sb_contains "cannot be made: failed to open" "]failed to open" "$(cat $LOG)"
sb_eq "cannot be made: rate untouched" missing "$(content $RATE)"
sb_run "$T" url http://x/ init
sb_eq "init where it cannot be made" "init=-1" "$SB_ERR"
umount $STAT
rmdir $STAT

sb_done
