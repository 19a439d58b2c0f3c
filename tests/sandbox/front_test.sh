# The command front end on the real binary: usage, information requests, version
# report from the sandbox's own /.version, the log record format, shell results.
source "$SANDBOX_LIB"
U=$UPDATE_BIN
P=$SANDBOX_PROBE

sb_run "$U"
sb_eq "no argument exits 255" 255 "$SB_RC"
sb_match "usage starts with the tool version" '^Update v2\.01' "$SB_OUT"
usage=$SB_OUT

sb_run "$U" -help
sb_eq "-help exits 0" 0 "$SB_RC"
sb_eq "-help prints the same usage" "$usage" "$SB_OUT"

sb_run "$U" -fix 1
sb_eq "-fix 1 does nothing and succeeds" "0:" "$SB_RC:$SB_OUT"

for line in "-fix" "-fix 1 2" "-web all" "-tftp" "-ftp 1.2.3.4"; do
  sb_run "$U" $line
  sb_eq "'$line' fails the arity check and ends in the usage" "255" "$SB_RC"
  sb_eq "'$line' usage text" "$usage" "$SB_OUT"
done

# Unrecognised words go to the hand-over, whose address check ends a line without a
# server in the usage text: empty words, huge words, options missing their values.
big=$(head -c 10000 /dev/zero | tr '\0' 'w')
for args in "''" "$big" "-flashcp" "all -u" "all -P"; do
  eval "set -- $args"
  sb_run "$U" "$@"
  sb_eq "unrecognised '${args:0:30}' ends in the usage with 255" "255" "$SB_RC"
  sb_eq "unrecognised '${args:0:30}' prints the usage" "$usage" "$SB_OUT"
done
sb_run "$U" -tftp 10.0.0.2 all "$big"
sb_contains "a bad word with a good server reaches the hand-over's fetch" "Get File failed." "$SB_OUT"
sb_eq "the failed hand-over exits non-zero" yes "$([ "$SB_RC" -ne 0 ] && echo yes)"

# A line from a hand-over (-loop) never hands over again, whatever its words.
sb_run "$U" -local /tmp all -w newopt -loop
sb_eq "-loop with an unknown word: usage and 255" "255" "$SB_RC"
sb_eq "-loop with an unknown word: nothing fetched" "$usage" "$SB_OUT"

# "update" as first word runs the update entry again.
sb_run "$U" update -fix 1
sb_eq "update update -fix 1" "0:" "$SB_RC:$SB_OUT"

# No version file: "Unknown" versions, the open error on the console, no board files.
sb_run "$U" -version
sb_eq "version report without files" "open version file errorCurrent version: Unknown
Inerversion: Unknown
Board type: Unknown
Uboot version: Unknown
Build date:  " "$SB_OUT"

printf 'PUB: V3.2.1 beta\nINN:B05\nnoise\nINN:B06\nBUILD:2024-01-31 12:04:05\n' > /.version
sb_run "$U" -version
sb_eq "-version report" "Current version: V3.2.1
Inerversion: B06
Board type: Unknown
Uboot version: Unknown
Build date: 2024-01-31 12:04:05" "$SB_OUT"
sb_run "$U" -i
sb_eq "-i report" "Inerversion: B06" "$SB_OUT"
sb_run "$U" -innerversion -v
sb_eq "a later information option wins" "$(printf 'Current version: V3.2.1\nInerversion: B06\nBoard type: Unknown\nUboot version: Unknown\nBuild date: 2024-01-31 12:04:05')" "$SB_OUT"

printf 'INN:B06\n' > /.version
sb_run "$U" -ver
sb_eq "only INN: given" "Current version: Unknown
Inerversion: B06
Board type: Unknown
Uboot version: Unknown
Build date:  " "$SB_OUT"

# Lines of 10,000 characters are read whole and never split into false lines.
{ printf 'PUB:V1.0.0\n'; head -c 10000 /dev/zero | tr '\0' 'x'; printf 'INN:FAKE\n'
  printf 'INN:%s\n' "$(head -c 10000 /dev/zero | tr '\0' 'y')"; } > /.version
sb_run "$U" -v
sb_eq "long lines exit 0" 0 "$SB_RC"
sb_contains "long line: public version kept" "Current version: V1.0.0" "$SB_OUT"
sb_lacks "long line: no false INN: line" "FAKE" "$SB_OUT"
sb_match "long inner version cut to 127 characters" "Inerversion: y{127}$(printf '\n')?" "$(printf '%s\n' "$SB_OUT" | grep Inerversion)"

rm /.version
mkdir /.version
sb_run "$U" -v
sb_eq "a version directory reads as Unknown" 0 "$SB_RC"
sb_contains "version directory: Unknown" "Current version: Unknown" "$SB_OUT"
rmdir /.version

# The log: records of the exact form, flushed one by one, appended.
rm -f /var/log/update.log
sb_run "$P" log "first record
" "no newline" "third
"
sb_eq "log console text" "first record
no newlinethird" "$SB_OUT"
log=$(cat /var/log/update.log)
sb_match "log record header" '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\[probe\.cc [0-9]+\]first record$' "$(sed -n 1p /var/log/update.log)"
sb_match "a record without newline runs into the next" '^[0-9-]{10} [0-9:]{8}\[probe\.cc [0-9]+\]no newline[0-9-]{10} [0-9:]{8}\[probe\.cc [0-9]+\]third$' "$(sed -n 2p /var/log/update.log)"
"$P" log "again
" >/dev/null
sb_eq "the log is appended to" 3 "$(wc -l < /var/log/update.log)"

# An unwritable log: console output goes on.
rm -f /var/log/update.log
mkdir /var/log/update.log
sb_run "$P" log "still shown
"
sb_eq "unwritable log keeps the console" "Open log file /var/log/update.log failed
still shown" "$SB_OUT"
rmdir /var/log/update.log

# FUNC_RunShell's three outcomes.
sb_eq "shell exit 0" 0 "$("$P" shell 'true')"
sb_eq "shell exit 3" 3 "$("$P" shell 'exit 3')"
sb_eq "shell killed by a signal" -1 "$("$P" shell 'kill -9 $$')"

# Without /proc/mtd no collector is stopped and the pass goes on.
sb_run "$P" stopgc
sb_eq "no /proc/mtd: one message, no kill command" "Failed to open No such file or directory" "$SB_OUT"

# The update record is replaced, not appended.
"$P" record V1 V2
"$P" record V2 V3
sb_match "update record holds three lines" '^Previous Verion: V2
Upgraded Verion: V3
.+$' "$(cat /var/runtime/log/update_record.log)"
sb_eq "update record line count" 3 "$(wc -l < /var/runtime/log/update_record.log)"

# An update without a package never succeeds (a verify-only run, which never reboots).
sb_run "$U" -local /tmp all -check
sb_eq "update without a package fails" 255 "$SB_RC"
sb_eq "no reboot request so far" 0 "$(sb_reboots)"

sb_done
