# Installing runs of the real binary: full update, per-component passes, failing writes,
# packages outside /tmp. The flash tool (/tmp/busybox) and the NAND utilities
# (/usr/sbin) are recording stand-ins here; the emulated device runs the same flows on
# real flash.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"

package plain

# A full update that installs by itself (-loop) and waits: kernel, program, tvconfig,
# web plug-in in this order, with the progress of each earlier step visible to the next.
fresh
sb_run "$U" -local /pkg/plain all -wait -loop
sb_eq "full update exits 0" 0 "$SB_RC"
sb_eq "full update writes in order" "busybox flash_eraseall /dev/mtd4 rate=
nandwrite -p /dev/mtd4 -m PKG rate=
busybox flash_eraseall /dev/mtd5 rate=60
nandwrite -p /dev/mtd5 -m PKG rate=60
ubiupdatevol /dev/ubi0_0 PKG rate=65
busybox flash_eraseall /dev/mtd6 rate=70
nandwrite -p /dev/mtd6 -m PKG rate=70" "$(calls)"
for pair in mtd4:img3 mtd5:img4 ubi0_0:img11 mtd6:img5; do
  sb_eq "full update: ${pair%%:*} gets exactly ${pair#*:}" ok \
    "$(cmp -s /tmp/flash/${pair%%:*} /pkg/${pair#*:} && echo ok)"
done
sb_eq "rate file ends at 100" 100 "$(cat /tmp/update_rate.log)"
sb_contains "success line" "update all success!" "$SB_OUT"
sb_lacks "no reboot message with -wait" "System reboot now" "$SB_OUT"
sb_eq "no reboot with -wait" 0 "$(sb_reboots)"
sb_match "update record" "^Previous Verion: B06
Upgraded Verion: B07" "$(cat /var/runtime/log/update_record.log)"
log=$(cat /var/log/update.log)
sb_contains "kernel read line on the console" "read FileName:img3, FileLength:4396" "$SB_OUT"
sb_contains "customization length logged" "customization length: 0." "$log"

# Without -loop the run may hand over, but the package has no tool: it installs by
# itself and reports no component lines.
fresh
sb_run "$U" -local /pkg/plain all -wait
sb_eq "no tool in the package: exit 0" 0 "$SB_RC"
sb_eq "no tool in the package: all four written" 4 "$(ls /tmp/flash | wc -l)"
sb_lacks "no tool in the package: no report lines" "success!" "$SB_OUT"

# Without /tmp/busybox (and /tmp/update) the pass copies the running tool there; a copy
# that fails ends the pass, and its command is logged as it ran: the plain path bare.
fresh; rm -f /tmp/busybox
PATH=/sandbox/failcp:$PATH sb_run "$U" -local /pkg/plain all -wait -loop
sb_eq "failing tool copy: the run fails" yes "$([ "$SB_RC" -ne 0 ] && echo yes)"
sb_contains "failing tool copy: the command logged" "]exec cmd cp  -f /tmp/memupdate /tmp/busybox failed" "$(cat /var/log/update.log)"
sb_eq "failing tool copy: nothing written" "" "$(cat /tmp/calls 2>/dev/null)"
rm -f "$SANDBOX_REBOOT_LOG"

# A failing kernel write ends the pass before the program; the run fails and reboots.
fresh
touch /tmp/fail.nandwrite.mtd4
sb_run "$U" -local /pkg/plain uImage program -wait
sb_eq "failed kernel write: exit status" 255 "$SB_RC"
sb_eq "failed kernel write: ten attempts, no program write" 10 "$(grep -c 'nandwrite -p /dev/mtd4' /tmp/calls)"
sb_lacks "failed kernel write: program untouched" "mtd5" "$(cat /tmp/calls)"
sb_contains "failed kernel write: pass result line" "update uImage.bin failed! ulRet=-1" "$SB_OUT"
sb_contains "failed kernel write: reboot message" "Update failed. System reboot soon..." "$SB_OUT"
sb_eq "failed run reboots even with -wait" 3 "$(sb_reboots)"
rm -f "$SANDBOX_REBOOT_LOG"

# A failing web plug-in write does not stop the pass, nor change its result; one line on
# the console and in the log names the partition left without a valid image (the
# configuration, cleared on this NAND board rather than written, cannot fail here).
# name|fail marker|words|success line|warning
while IFS='|' read -r name marker words success warning; do
  fresh
  touch "/tmp/$marker"
  # shellcheck disable=SC2086
  sb_run "$U" -local /pkg/plain $words -wait -loop
  sb_eq "$name: success" 0 "$SB_RC"
  sb_contains "$name: success line" "$success" "$SB_OUT"
  sb_contains "$name: the partition is named on the console" "$warning" "$SB_OUT"
  sb_contains "$name: and in the log" "$warning" "$(cat /var/log/update.log)"
  rm -f "$SANDBOX_REBOOT_LOG"
done <<'CASES'
failed web plug-in write|fail.nandwrite.mtd6|all|update all success!|warning: /dev/mtd6 holds no valid web plug-in image: its write failed.
failed web plug-in write, web pass|fail.nandwrite.mtd6|activex|update activex success!|warning: /dev/mtd6 holds no valid web plug-in image: its write failed.
CASES
fresh
sb_run "$U" -local /pkg/plain all -wait -loop
sb_lacks "written web plug-in: no warning" "holds no valid" "$SB_OUT"

# Per-component passes, in bit order: "program uImage" runs uImage first.
fresh
sb_run "$U" -local /pkg/plain program uImage -wait -loop
sb_eq "two passes: exit 0" 0 "$SB_RC"
sb_eq "two passes in bit order" "/dev/mtd4 /dev/mtd5" "$(grep -o 'nandwrite -p /dev/mtd[0-9]' /tmp/calls | sed 's/nandwrite -p //' | tr '\n' ' ' | sed 's/ $//')"
sb_contains "per-component report" "update uImage success!
update program success!" "$SB_OUT"

# "all" with "u-boot": the full pass, then the boot loader pass (a first-stage run asks
# nothing).
fresh
sb_run "$U" -local /pkg/plain all u-boot -wait
sb_eq "all + u-boot: exit 0" 0 "$SB_RC"
sb_eq "all + u-boot: boot loader written after the full pass, at the web plug-in step's 80" \
  "nandwrite_mboot -m PKG rate=80" "$(calls | tail -n 1)"

# The console goes away while the kernel partition is erased: the pipe that reads it is
# closed, or the terminal hangs up and the job gets SIGHUP (the flash tool too). The tool
# and the commands it runs carry on: every partition is written, the run ends as it
# would have (0, no reboot with -wait), and the log keeps every record.
written_all() {  # LABEL
  sb_eq "$1: writes in order" "busybox flash_eraseall /dev/mtd4
nandwrite -p /dev/mtd4 -m PKG
busybox flash_eraseall /dev/mtd5
nandwrite -p /dev/mtd5 -m PKG
ubiupdatevol /dev/ubi0_0 PKG
busybox flash_eraseall /dev/mtd6
nandwrite -p /dev/mtd6 -m PKG" "$(calls | sed 's/ rate=.*//')"
  for pair in mtd4:img3 mtd5:img4 ubi0_0:img11 mtd6:img5; do
    sb_eq "$1: ${pair%%:*} gets ${pair#*:}" ok "$(cmp -s /tmp/flash/${pair%%:*} /pkg/${pair#*:} && echo ok)"
  done
  sb_contains "$1: the log has the end" "]update all success!" "$(cat /var/log/update.log)"
  sb_contains "$1: the console was given up" "]console cannot be written any more" "$(cat /var/log/update.log)"
  sb_eq "$1: no reboot" 0 "$(sb_reboots)"
}
wait_held='i=0; while [ ! -s /tmp/held.busybox ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done'
fresh; rm -f /tmp/rc; touch /tmp/hold.busybox
{ timeout 120 "$U" -local /pkg/plain all -wait -loop; echo $? > /tmp/rc; } 2>&1 |
  { eval "$wait_held"; exec 0<&-; rm -f /tmp/hold.busybox; }
sb_eq "console pipe closed during the erase: exit status" 0 "$(cat /tmp/rc)"
written_all "console pipe closed during the erase"

fresh; touch /tmp/hold.busybox
sb_run "$PROBE_DIR/sandbox_session_probe" pty /tmp/screen sh:"$wait_held" hangup \
  sh:'kill -s HUP -- -$(cat /tmp/held.busybox); rm -f /tmp/hold.busybox' -- "$U" -local /pkg/plain all -wait -loop
sb_eq "terminal hung up during the erase: exit status" "exit=0
terminal=gone" "$SB_OUT"
written_all "terminal hung up during the erase"

# A package on a disk file system outside /tmp: the installation uses it in place
# (only a hand-over needs it in RAM).
mount -t tmpfs disk /mnt/disk 2>/dev/null
package plain2; cp /pkg/plain2/Program.bin /mnt/disk/
fresh
sb_run "$U" -local /mnt/disk all -wait
sb_eq "package outside /tmp: exit 0" 0 "$SB_RC"

# A table shorter than the slots: the kernel entry is missing, so the pass fails.
mkdir -p /pkg/short
"$MKPKG" build -o /pkg/short/Program.bin --inner B07 --public B3210 --board Unknown --image 0:/pkg/img0 >/dev/null
fresh
sb_run "$U" -local /pkg/short uImage -wait
sb_eq "short table: the run fails" 255 "$SB_RC"
sb_eq "short table: nothing written" "" "$(cat /tmp/calls 2>/dev/null)"
rm -f "$SANDBOX_REBOOT_LOG"

# A selected component that the package does not carry (its entry past the table, or
# inside it with length 0) is named; where a failed write ends the pass, its absence ends
# the run before the first erase (no kernel beside an old program). The web plug-in
# and the configuration, whose failed writes let the pass go on, are skipped.
# name|images|words|status|message|calls
head -c 4196 /dev/urandom > /pkg/img1
while IFS='|' read -r name images words status message expected; do
  mkdir -p /pkg/$name
  args=; for i in $images; do args="$args --image $i:/pkg/img$i"; done
  "$MKPKG" build -o /pkg/$name/Program.bin --inner B07 --public B3210 --board Unknown $args >/dev/null
  fresh
  sb_run "$U" -local /pkg/$name $words -wait
  sb_eq "$name: status" "$status" "$SB_RC"
  sb_contains "$name: the entry is named" "$message" "$SB_OUT"
  sb_eq "$name: writes" "$expected" "$(calls | cut -d' ' -f1-3 | tr '\n' ' ' | sed 's/ $//')"
  if [ "$status" != 0 ]; then
    sb_contains "$name: reboot message" "Update failed. System reboot soon..." "$SB_OUT"
  else
    sb_lacks "$name: no failure" "Update failed" "$SB_OUT"
  fi
  rm -f "$SANDBOX_REBOOT_LOG"
done <<'CASES'
short5|0 2 3 4|activex|0|sub image 5 is not in the package (5 entries)|
short2|0 1|config|0|sub image 2 is not in the package (2 entries)|
nokernel|4 11|all|255|sub image 3 is not in the package (length 0)|
noprogram|0 2 3 5 11|all|255|sub image 4 is not in the package (length 0)|
noprogram|0 2 3 5 11|uImage program|255|sub image 4 is not in the package (length 0)|
notvconfig|0 2 3 4 5|all|255|sub image 11 is not in the package (6 entries)|
notvconfig|0 2 3 4 5|uImage tvconfig|255|sub image 11 is not in the package (6 entries)|
notvconfig|0 2 3 4 5|program tvconfig|255|sub image 11 is not in the package (6 entries)|
noweb|0 2 3 4 11|all|0|sub image 5 is not in the package (length 0)|busybox flash_eraseall /dev/mtd4 nandwrite -p /dev/mtd4 busybox flash_eraseall /dev/mtd5 nandwrite -p /dev/mtd5 ubiupdatevol /dev/ubi0_0 PKG
noconfig|0 3 4 5 11|config|0|sub image 2 is not in the package (length 0)|
CASES

sb_done
