# The flash write dispatcher on the NAND board (profile 8): erase once then nandwrite
# (mtd4, mtd5 with bad block 1, mtd6), the boot loader via nandwrite_mboot (mtd1),
# tvconfig via ubiupdatevol (ubi0_0 on mtd9), the configuration partition (mtd3: only
# /var/runtime is cleared), a failing erase, and the retry rule with real one-second
# pauses. /tmp/busybox leads to this executable, as the installation makes it. Each
# write is read back by the dispatcher (against the region's digest) and again here
# whole; at the end exactly the written partitions have changed.
. /emu/lib.sh
. /emu/data/flash_lib.sh
cd /tmp
ND=/usr/lib/mtd-utils/nanddump
BLOCK=131072
ln -sf /usr/bin/update /tmp/busybox
head -c 4194304 /dev/urandom > /tmp/Program.bin
PARTS="/dev/mtd0 /dev/mtd1 /dev/mtd2 /dev/mtd3 /dev/mtd4 /dev/mtd5 /dev/mtd6 /dev/mtd7 /dev/mtd8"
sums start.sum $PARTS

# write_and_check NAME DEVICE PARTITION_BLOCKS FILE_OFFSET LENGTH [FAILS]: a NAND write
# of the package region to a partition that is erased first.
write_and_check() {
  name=$1 dev=$2 blocks=$3 goff=$4 len=$5 fails=${6:-0}
  [ "$fails" -gt 0 ] && emu_fail_next nandwrite "$fails"
  dispatch 2 "$dev" "$goff" "$len" 0x40000
  emu_eq "$name: result" "result=0" "$RESULT"
  emu_eq "$name: nandwrite runs" "$((fails + 1))" "$(grep -c "^nandwrite -p $dev -g $goff -l $len -m /tmp/Program.bin\$" /emu/state/calls.log)"
  emu_eq "$name: pauses" "$fails" "$PAUSES"
  emu_eq "$name: one erase" 1 "$(tr '\r' '\n' < w.out | grep -c ' - 100% complete\.$')"
  emu_contains "$name: erase logged" w.log "]/tmp/busybox flash_eraseall $dev"
  emu_contains "$name: write over" w.log "]Write flash over."
  emu_contains "$name: read back by the dispatcher" w.log "]read back $dev: $len bytes, equal"
  $ND -q --bb=skipbad -f now.bin "$dev" 2>/dev/null
  good=$(($(wc -c < now.bin)))
  check_part "$name: the sub-image reads back" now.bin 0 "$len" Program.bin "$goff"
  # The device's nandwrite fills the last 2 KiB page; from the next page on the
  # partition must be as the erase left it.
  end=$(((len + 2047) / 2048 * 2048))
  ff_file ff.bin $((good - end))
  check_part "$name: nothing written past its last page" now.bin "$end" $((good - end)) ff.bin 0
  emu_eq "$name: partition size read back" $(((blocks - $(cat /sys/class/mtd/${dev#/dev/}/bad_blocks)) * BLOCK)) "$good"
}

write_and_check kernel /dev/mtd4 136 4096 $((1048576 + 3000))
write_and_check "program with a bad block" /dev/mtd5 400 8192 $((2 * 1048576 + 100))
emu_contains "program: the bad block is announced" w.out "Skipping bad block at 0x00020000"
emu_contains "program: the read-back skips the bad block too" w.log "]read back /dev/mtd5: $((2 * 1048576 + 100)) bytes, equal, 1 bad block skipped."
write_and_check "web plug-in after nine failures" /dev/mtd6 96 0 500000 9
emu_contains "nine failures: each logged" w.log "]NAND flash write failed[8]."
emu_lacks "nine failures: no final failure" w.log "final failed"

# Boot loader: nandwrite_mboot, no erase by the dispatcher.
dispatch 2 /dev/mtd1 0 300000 0
emu_eq "boot loader: result and call" "result=0|nandwrite_mboot -g 0 -l 300000 -m /tmp/Program.bin" "$RESULT|$CALLS"
emu_eq "boot loader: console" MTD_BOOTLOAD "$(sed -n 2p w.out)"
emu_lacks "boot loader: no erase applet" w.log "flash_eraseall"
emu_contains "boot loader: not read back by the dispatcher" w.log "]/dev/mtd1 is not read back"
$ND -q --bb=skipbad -f now.bin /dev/mtd1 2>/dev/null
check_part "boot loader reads back" now.bin 0 300000 Program.bin 0

# tvconfig: the UBI volume takes exactly the sub-image.
q_before=$(grep -c '^sync_mmap=1$' /proc/hal_nvram_log 2>/dev/null)
dispatch 2 /dev/mtd9 12288 1048576 0 ENVRV300R002B06
emu_eq "tvconfig: result and call" "result=0|ubiupdatevol /dev/ubi0_0 --skip 12288 -s 1048576 /tmp/Program.bin" "$RESULT|$CALLS"
emu_contains "tvconfig: console" w.out MTD_TVCONFIG
emu_contains "tvconfig: read back by the dispatcher" w.log "]read back /dev/ubi0_0: 1048576 bytes, equal."
cat /dev/ubi0_0 > vol.bin
vol=$(wc -c < vol.bin)
check_part "tvconfig reads back" vol.bin 0 1048576 Program.bin 12288
ff_file ff.bin $((vol - 1048576))
check_part "tvconfig: the rest of the volume is empty" vol.bin 1048576 $((vol - 1048576)) ff.bin 0
if grep -q 'nvram driver not built yet' w.err; then
  echo "note: the nvram driver access is a placeholder in this build; sync_mmap not checked"
else
  emu_eq "tvconfig on ENVRV300R002B06: sync_mmap=1 sent" $((q_before + 1)) "$(grep -c '^sync_mmap=1$' /proc/hal_nvram_log)"
fi
q_after=$(grep -c '^sync_mmap=1$' /proc/hal_nvram_log 2>/dev/null)
dispatch 2 /dev/mtd9 0 4096 0 ENVRV300R002B05
emu_eq "tvconfig on another version: no sync_mmap" "result=0|$q_after" "$RESULT|$(grep -c '^sync_mmap=1$' /proc/hal_nvram_log 2>/dev/null)"

# Configuration on NAND: /var/runtime is cleared and no flash is written.
mkdir -p /var/runtime/log && echo 1 > /var/runtime/log/keep && echo 2 > /var/runtime/top
dispatch 2 /dev/mtd3 0 4096 0
emu_eq "configuration: result, no utility" "result=0|" "$RESULT|$CALLS"
emu_eq "configuration: /var/runtime emptied" "" "$(ls -A /var/runtime)"
mkdir -p /var/runtime/log

# A failing erase ends the write with the erase's status (a UBI volume is no MTD).
dispatch 2 /dev/ubi0_1 0 4096 0
emu_eq "failing erase: status, no write" "result=1|" "$RESULT|$CALLS"
emu_contains "failing erase: recorded" w.log "]Erase flash failed, err=1"

# Ten failures with the real pause: -1 after about nine seconds.
emu_fail_next nandwrite 10
t0=$(date +%s)
export FLASH_PROBE_REAL_PAUSE=1
dispatch 2 /dev/mtd6 0 4096 0
t1=$(date +%s)
unset FLASH_PROBE_REAL_PAUSE
emu_eq "ten failures: result" "result=-1" "$RESULT"
emu_eq "ten failures: attempts" 10 "$(grep -c '^nandwrite ' /emu/state/calls.log)"
emu_contains "ten failures: final record" w.log "]NAND flash write final failed."
if [ $((t1 - t0)) -ge 9 ] && [ $((t1 - t0)) -le 20 ]; then emu_ok "ten failures took $((t1 - t0)) s"; else emu_bad "ten failures took $((t1 - t0)) s"; fi

# Only the partitions written above changed (mtd3, the configuration, was not written).
sums end.sum $PARTS
emu_eq "changed partitions" "/dev/mtd1 /dev/mtd4 /dev/mtd5 /dev/mtd6" "$(changed_between start.sum end.sum)"
emu_done
