# The update session on the real binary: relocation to /tmp/memupdate, start records
# with the password masked, verify-only runs, the checksum failure path, the single
# instance rule, the boot loader prompt on a pseudo-terminal and without one, the
# reboot rules, and bad input (vanishing package, read-only /tmp, /.version a
# directory, a 511-character path).
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
PTY=$PROBE_DIR/sandbox_session_probe
LOG=/var/log/update.log

# The tool as the device has it: a short path, run by name. Stand-ins for the device's
# commands record how they were called.
mkdir -p /opt/bin /opt/stand
cp "$UPDATE_BIN" /opt/bin/update
cat > /opt/stand/ubiattach <<'SH'
#!/bin/sh
echo "ubiattach $*" >> /tmp/ubiattach.calls
SH
cat > /opt/stand/killall <<'SH'
#!/bin/sh
echo "killall $*" >> /tmp/killall.calls
SH
chmod +x /opt/stand/ubiattach /opt/stand/killall
export PATH=/opt/stand:/opt/bin:$PATH
sb_writers
cd /

# Packages made by the package tool: a boot loader of 20000 bytes (the cloud download
# refuses anything under 10240 bytes) and a small image for each component of "all"
# (kernel, program, web plug-in, tvconfig), so that a verify-only run of either finds
# every entry its installation would write. The sandbox has no /proc/board_type, so the
# board reads as "Unknown".
mkdir -p /srv && head -c 20000 /dev/urandom > /srv/payload.bin
head -c 100 /dev/urandom > /srv/small.bin
pkg() {  # DIR PUBLIC_VERSION
  mkdir -p "$1"
  "$BUILD_DIR/tools/mkpkg" build -o "$1/Program.bin" --inner "I$2" --public "$2" --board N9 --board Unknown \
    --image 0:/srv/payload.bin --image 3:/srv/small.bin --image 4:/srv/small.bin --image 5:/srv/small.bin \
    --image 11:/srv/small.bin >/dev/null
}
pkg /pkg B3205P10
pkg /bad B3205P10
printf x | dd of=/bad/Program.bin bs=1 seek=4096 conv=notrunc 2>/dev/null
pkg /old B3205P08
pkg /env B3204P10  # major version 04: a boot loader run refreshes the boot environment
printf 'PUB:B3205P09\nINN:INNB09\n' > /.version
fresh() { rm -f "$LOG" /tmp/Program.bin /tmp/update_rate.log /tmp/psResult /tmp/memupdate /tmp/ubiattach.calls; }
reboots_before=0
mark() { reboots_before=$(sb_reboots); }
no_reboot() { sb_eq "$1: no reboot" "$reboots_before" "$(sb_reboots)"; }

# ---- A verify-only run by local path: relocation, start records, success, no reboot.
fresh; mark
sb_run update -local /pkg all -check -password s3cret -loop
sb_eq "local verify: exit 0" 0 "$SB_RC"
sb_eq "local verify: runs from its RAM copy" same "$(cmp -s /tmp/memupdate /opt/bin/update && echo same)"
sb_contains "local verify: start record on the console" \
  "Start update process: update -local /pkg all -check -password ******** -loop 
" "$SB_OUT"
log=$(cat $LOG)
sb_match "local verify: start record in the log" '\]Start update process: update -local /pkg all -check -password \*{8} -loop $' "$log"
sb_contains "local verify: request record" "]TransType:3, UpdateType:2211, ForceFlag:0, remote:, user:admin, password:********" "$log"
sb_lacks "local verify: password nowhere" "s3cret" "$log$SB_OUT$SB_ERR"
sb_contains "local verify: watch started" "]Begin to start watch!" "$log"
crcs=$(sed -n 's/.*\]Read head crc: \([0-9]*\), count file crc: \([0-9]*\)\.$/\1 \2/p' $LOG)
sb_match "local verify: checksum compared" '^[0-9]+ [0-9]+$' "$crcs"
sb_eq "local verify: checksums equal" "${crcs% *}" "${crcs#* }"
sb_match "local verify: success line last" 'update all success!$' "$SB_OUT"
sb_lacks "local verify: no reboot message" "reboot" "$SB_OUT"
sb_eq "local verify: the package stays" 24496 "$(stat -c %s /pkg/Program.bin)"
no_reboot "local verify"

# A run that may hand over asks nothing before a boot loader update and reports no
# component lines.
fresh
sb_run update -local /pkg all uboot -check </dev/null
sb_eq "hand-over run verify: exit 0" 0 "$SB_RC"
sb_lacks "hand-over run verify: no warning" "warning" "$SB_OUT"
sb_lacks "hand-over run verify: no report line" "success" "$SB_OUT"

# ---- Verify-only runs from real servers: TFTP, FTP (password masked) and cloud.
mkdir -p /srv/tftp/bad /srv/ftp /srv/www
for d in /srv/tftp /srv/ftp /srv/www; do cp /pkg/Program.bin $d/; done
cp /bad/Program.bin /srv/tftp/bad/
start_tftpd /srv/tftp
start_vsftpd admin 'pa$$ word' /srv/ftp
start_lighttpd /srv/www
while IFS='|' read -r name args; do
  fresh; mark
  eval "set -- $args"
  sb_run update "$@" all -check -loop
  sb_eq "$name verify: exit 0" 0 "$SB_RC"
  sb_match "$name verify: success line last" 'update all success!$' "$SB_OUT"
  sb_eq "$name verify: the package copy stays" same "$(cmp -s /tmp/Program.bin /pkg/Program.bin && echo same)"
  sb_contains "$name verify: start record" "]Start update process: update $1" "$(cat $LOG)"
  sb_lacks "$name verify: password nowhere" 'pa$$' "$(cat $LOG)$SB_OUT$SB_ERR"
  sb_eq "$name verify: memupdate" same "$(cmp -s /tmp/memupdate /opt/bin/update && echo same)"
  no_reboot "$name verify"
  [ "$name" = ftp ] && sb_contains "ftp verify: masked request record" \
    "remote:127.0.0.1, user:admin, password:********" "$(cat $LOG)"
done <<'CASES'
tftp|-tftp 127.0.0.1
ftp|-ftp 127.0.0.1 -u admin -password 'pa$$ word'
cloud|-mycloud http://127.0.0.1/Program.bin
CASES

# A bad checksum after a download: -4, the package copy and the rate file removed.
fresh; mark
sb_run update -tftp 127.0.0.1 -path bad all -check
sb_eq "tftp bad checksum: exit -4" 252 "$SB_RC"
sb_contains "tftp bad checksum: message" "load or update failed!err:-4" "$SB_OUT"
sb_eq "tftp bad checksum: files removed" "gone gone gone" \
  "$(for f in /tmp/Program.bin /tmp/update_rate.log /tmp/psResult; do [ -e $f ] || printf 'gone '; done | xargs)"
no_reboot "tftp bad checksum"

# ---- Checksum failure: -4, the temporary files removed, the package kept where it
# lies unless that is /tmp, no reboot.
fresh; mark
sb_run update -local /bad all -check
sb_eq "bad checksum: exit -4" 252 "$SB_RC"
sb_contains "bad checksum: worker message" "update check crc failed." "$SB_OUT"
sb_contains "bad checksum: watch error" "err:-4!" "$SB_OUT"
sb_contains "bad checksum: session message" "load or update failed!err:-4" "$SB_OUT"
sb_lacks "bad checksum: no reboot message" "reboot" "$SB_OUT"
sb_eq "bad checksum: rate file removed" gone "$([ -e /tmp/update_rate.log ] || echo gone)"
sb_eq "bad checksum: package elsewhere kept" yes "$([ -e /bad/Program.bin ] && echo yes)"
no_reboot "bad checksum"
# ---- The boot loader prompt on a terminal, in verify-only runs.
fresh; mark
sb_run "$PTY" pty /tmp/screen raw type:'yx\b\e[Aes\r' -- update -local /env uboot -check -loop -force
# The sandbox has no environment volume: the refresh is tried, stores nothing, says it
# failed, and the run fails with it.
sb_eq "prompt yes: probe" "exit=255
terminal=restored" "$SB_OUT"
screen=$(cat /tmp/screen)
sb_contains "prompt yes: warning" "warning: it will be a risk to update u-boot!" "$screen"
sb_contains "prompt yes: question and echo" "please confirm (y/n):yx$(printf '\b \b')es" "$screen"
sb_contains "prompt yes: environment refresh tried" "the set env name:" "$screen"
sb_contains "prompt yes: no volume, failure line" "failed to update envcrc bakenvcrc." "$screen"
sb_lacks "prompt yes: no success line" "success to update envcrc" "$screen"
sb_lacks "prompt yes: no report of success" "update uboot success!" "$screen"
sb_contains "prompt yes: the run fails" "load or update failed!err:-1" "$screen"
sb_eq "prompt yes: UBI attached" "ubiattach /dev/ubi_ctrl -m 9 -d 2" "$(cat /tmp/ubiattach.calls 2>/dev/null)"
no_reboot "prompt yes"

fresh
sb_run "$PTY" pty /tmp/screen raw type:'y\r' -- update -local /pkg uboot -check -loop
sb_eq "prompt, no refresh needed: probe" "exit=0
terminal=restored" "$SB_OUT"
sb_contains "prompt, no refresh needed: message" "no need to update envcrc bakenvcrc." "$(cat /tmp/screen)"
sb_eq "prompt, no refresh needed: no UBI attach" none "$(cat /tmp/ubiattach.calls 2>/dev/null || echo none)"

# The package vanishes while the operator thinks: the run read it once, before asking,
# and compares the checksum it took then; it never opens the package again.
fresh; mark
mkdir -p /gone && cp /pkg/Program.bin /gone/
sb_run "$PTY" pty /tmp/screen raw sh:'rm /gone/Program.bin' type:'yes\r' -- update -local /gone uboot -check -loop
sb_eq "vanished package: checked before the question, exit 0" "exit=0
terminal=restored" "$SB_OUT"
sb_lacks "vanished package: not opened again" "open file /gone/Program.bin failed!" "$(cat $LOG)"
crcs=$(sed -n 's/.*\]Read head crc: \([0-9]*\), count file crc: \([0-9]*\)\.$/\1 \2/p' $LOG)
sb_eq "vanished package: the checksum taken before the question holds" "${crcs% *}" "${crcs#* }"
sb_lacks "vanished package: no crc message" "update check crc failed." "$(cat /tmp/screen)"
no_reboot "vanished package"

# Declined while a second instance is started: the second prints its message and exits
# 255 without touching the log; the first ends with -1 and a restored terminal.
fresh; mark
second='readlink /proc/$(pidof update)/exe >/tmp/first.exe; cp /var/log/update.log /tmp/log.before; update -local /pkg all -check >/tmp/second.out 2>&1; echo $? >/tmp/second.rc; cp /var/log/update.log /tmp/log.after'
sb_run "$PTY" pty /tmp/screen raw sh:"$second" type:'n\r' -- update -local /pkg uboot -check -loop
sb_eq "prompt no: exit -1, terminal restored" "exit=255
terminal=restored" "$SB_OUT"
sb_contains "prompt no: quit message" "user quit updating u-boot.bin!" "$(cat /tmp/screen)"
sb_contains "prompt no: quit record" "]
user quit updating u-boot.bin!" "$(tr -d '\r' < $LOG)"
sb_eq "the running instance is the RAM copy" /tmp/memupdate "$(cat /tmp/first.exe)"
sb_eq "second instance: exit 255" 255 "$(cat /tmp/second.rc)"
sb_eq "second instance: message" "Update is running, please wait." "$(cat /tmp/second.out)"
sb_eq "second instance: log untouched" same "$(cmp -s /tmp/log.before /tmp/log.after && echo same)"

# A terminal that goes away ends the prompt: the hang-up signal is ignored, the end of
# input declines, and the run ends as a declined one.
fresh
sb_run "$PTY" pty /tmp/screen raw type:'y' hangup -- update -local /pkg uboot -check -loop
sb_eq "prompt hang-up: the run declines" "exit=255" "$(echo "$SB_OUT" | head -1)"
sb_contains "prompt hang-up: quit record" "]
user quit updating u-boot.bin!" "$(tr -d '\r' < $LOG)"

# Standard input that is not a terminal: a script's answer is read from the pipe or file
# with the same line editor (a carriage return ends it, a line feed is ignored); the end
# of input before a carriage return declines. The failed mode changes are recorded.
# name|input (printf format)|exit
while IFS='|' read -r name keys rc; do
  fresh
  sb_run update -local /pkg uboot -check -loop < <(printf "$keys")
  sb_eq "piped $name: exit" "$rc" "$SB_RC"
  sb_contains "piped $name: question" "please confirm (y/n):" "$SB_OUT"
  log=$(cat $LOG)
  sb_contains "piped $name: first mode change recorded" "]Set Attributes First Failed!" "$log"
  sb_contains "piped $name: second mode change recorded" "]Set Attributes Second Failed!" "$log"
  if [ "$rc" = 0 ]; then
    sb_match "piped $name: success line last" 'update uboot success!$' "$SB_OUT"
  else
    sb_contains "piped $name: quit message" "user quit updating u-boot.bin!" "$SB_OUT"
  fi
done <<'CASES'
y CR|y\r|0
yes CR LF|yes\r\n|0
n CR|n\r|255
y LF, no CR|y\n|255
empty|%s|255
CASES
fresh
printf 'yes\r' > /tmp/answer
sb_run update -local /pkg uboot -check -loop < /tmp/answer
sb_eq "answer from a file: confirmed" 0 "$SB_RC"
sb_run update -local /pkg uboot -check -loop < /dev/null
sb_eq "/dev/null: declined" 255 "$SB_RC"
# A closed standard input stays without input: no file the tool opens (its log) is read
# as the answer. exec closes it in the tool's own process, after the shell's pipes.
sb_run sh -c 'exec update -local /pkg uboot -check -loop <&-'
sb_eq "closed stdin: declined" 255 "$SB_RC"
sb_contains "closed stdin: quit message" "user quit updating u-boot.bin!" "$SB_OUT"
# Input that runs on without a carriage return is not read for as long as it lasts: an
# answer past 511 characters, or 2048 bytes without a carriage return, declines.
# name|input command ("^" for a pipe)|log record
while IFS='|' read -r name source record; do
  fresh
  sb_run sh -c "${source//^/|} | update -local /pkg uboot -check -loop"
  sb_eq "endless $name: declined" 255 "$SB_RC"
  sb_contains "endless $name: quit message" "user quit updating u-boot.bin!" "$SB_OUT"
  sb_contains "endless $name: record" "]$record" "$(cat $LOG)"
done <<'CASES'
y without a return|yes y ^ tr -d '\n'|answer longer than 511 characters: declined.
zero bytes|cat /dev/zero|no carriage return in 2048 bytes of input: declined.
line feeds|yes ''|no carriage return in 2048 bytes of input: declined.
CASES
# Closed standard output and error: the log opened next does not take descriptor 1 or 2,
# so it holds records only, not the console text as well.
fresh
sb_run sh -c 'exec update -local /pkg all -check -loop >&- 2>&-'
sb_eq "closed stdout and stderr: exit 0" 0 "$SB_RC"
sb_eq "closed stdout and stderr: one start record" 1 "$(grep -c 'Start update process' $LOG)"
sb_eq "closed stdout and stderr: the success line once" 1 "$(grep -c 'update all success!' $LOG)"
# An answer whose pipe stays open is taken at its carriage return, without waiting for
# the end of input.
start=$(date +%s)
sb_run update -local /pkg uboot -check -loop < <(printf 'y\r'; sleep 60)
sb_eq "open pipe answered: confirmed" 0 "$SB_RC"
sb_eq "open pipe answered: no waiting for its end" yes "$([ $(( $(date +%s) - start )) -lt 20 ] && echo yes)"
no_reboot "declined verify-only runs"

# The worker works on its own copy of the request: the caller may free its own at once.
fresh
sb_run "$PTY" worker /pkg check
sb_eq "worker with a freed request: verify-only done" "ended=0 err=0 pct=0 done=1" "$(echo "$SB_ERR" | grep '^ended=')"
sb_run "$PTY" worker /nowhere check
sb_eq "worker with a freed request: failure reported" "ended=0 err=-1 pct=0 done=0" "$(echo "$SB_ERR" | grep '^ended=')"

# ---- Bad input in verify-only runs: clear errors, no crash, no reboot.
fresh; mark
long=/$(head -c 510 /dev/zero | tr '\0' p)
sb_run update -local "$long" all -check
sb_eq "511-character path: exit -1" 255 "$SB_RC"
sb_contains "511-character path: message" "package path too long" "$SB_OUT"
no_reboot "511-character path"

rm /.version; mkdir /.version
sb_run update -local /pkg all -check -loop
sb_eq "/.version a directory: exit" "-2" "$(( SB_RC - 256 ))"
sb_contains "/.version a directory: validity message" "check update valid failed." "$SB_OUT"
rmdir /.version; printf 'PUB:B3205P09\nINN:INNB09\n' > /.version
no_reboot "/.version a directory"

mount -o remount,ro /tmp
out=$(timeout 60 update -local /pkg all -check 2>&1)
rc=$?
mount -o remount,rw /tmp
sb_eq "read-only /tmp: exit -1" 255 "$rc"
sb_contains "read-only /tmp: the copy's error" "/tmp/memupdate" "$out"
no_reboot "read-only /tmp"

# ---- Reboots: every failed normal run reboots (6, 2, 1 s) even with -wait. Four runs
# one after the other, each counted alone: termination signals of runs side by side can
# arrive while the previous one is still pending and then count as one.
fresh; mark
mkdir -p /opt/alt "/opt/a-directory-name-long-enough-to-push-the-path/past-64-chars"
cp /opt/bin/update /opt/alt/updatec
cp /opt/bin/update /opt/alt/updated
longbin="/opt/a-directory-name-long-enough-to-push-the-path/past-64-chars/updateb"
cp /opt/bin/update "$longbin"
sb_run "$longbin" -local /pkg all -check
sb_eq "relocation fails, verify-only: exit -1" 255 "$SB_RC"
sb_contains "relocation fails: message" "read update link failed, error: File name too long" "$SB_OUT"
no_reboot "relocation fails, verify-only"

reboots_of() { # reboots_of LABEL COMMAND...: runs COMMAND, checks its three SIGTERMs
  local label=$1 before; shift
  before=$(sb_reboots)
  "$@"
  sb_eq "reboots: three SIGTERMs ($label)" 3 "$(( $(sb_reboots) - before ))"
}
reboots_of "declined boot loader" sh -c '"$0" pty /tmp/r3.screen raw see:"confirm (y/n):" type:"n\r" \
    -- /opt/alt/updatec -local /pkg uboot -loop >/tmp/r3.out 2>&1' "$PTY"
reboots_of "not newer" sh -c 'update -local /old all -wait -loop >/tmp/r1.out 2>&1; echo $? >/tmp/r1.rc'
rm -f /tmp/killall.calls
reboots_of "installing run" sh -c '/opt/alt/updated -local /pkg all -wait -loop >/tmp/r4.out 2>&1; echo $? >/tmp/r4.rc'
reboots_of "relocation fails" sh -c 's=$(date +%s); "$0" -local /pkg all -wait >/tmp/r2.out 2>&1; echo $? >/tmp/r2.rc
  echo $(( $(date +%s) - s )) >/tmp/r2.time' "$longbin"
t=$(cat /tmp/r2.time)
sb_eq "reboots: 6 + 2 + 1 seconds" yes "$([ "$t" -ge 9 ] && [ "$t" -lt 20 ] && echo yes)"
sb_eq "not newer, -wait: exit -2" 254 "$(cat /tmp/r1.rc)"
sb_contains "not newer, -wait: failure message" "check update valid failed." "$(cat /tmp/r1.out)"
sb_match "not newer, -wait: reboot message last" 'Update failed\. System reboot soon\.\.\.$' "$(cat /tmp/r1.out)"
sb_eq "relocation fails: exit -1" 255 "$(cat /tmp/r2.rc)"
sb_eq "installing run: fails" failed "$([ "$(cat /tmp/r4.rc)" != 0 ] && echo failed)"
sb_contains "installing run: installation failure" "update failed! please try again!, ulRet=" "$(cat /tmp/r4.out)"
sb_match "installing run: reboot message last" 'Update failed\. System reboot soon\.\.\.$' "$(cat /tmp/r4.out)"
# Only the installing local run stops the services, and only before installing.
sb_eq "installing run: services stopped once" "killall daemon core boardagent" "$(cat /tmp/killall.calls)"
sb_eq "declined boot loader: exit -1" "exit=255
terminal=restored" "$(cat /tmp/r3.out)"
sb_contains "declined boot loader: reboot message" "Update failed. System reboot soon..." "$(cat /tmp/r3.screen)"

sb_done
