#!/bin/sh
# emu-options: --badblocks 333,340
# The device utilities' stand-ins on the emulated NAND: nandwrite writes a region of a
# file and skips the bad blocks of the program partition (blocks 1 and 8 of mtd5),
# nandwrite_mboot rewrites the boot loader partition, ubiupdatevol writes a region into
# the tvconfig volume, injected failures fail exactly as often as asked, and loadtools /
# flash_tool record what they get.
. /emu/lib.sh

# A package-like file: 4096 bytes of head, then the image (3 MiB plus an odd tail).
len=$((3 * 1048576 + 777))
{ head -c 4096 /dev/zero; yes "PROGRAM-IMAGE-LINE" | head -c $len; echo trailer; } > /tmp/pkg.bin
want=$(emu_region_sum /tmp/pkg.bin 4096 $len)

t0=$(date +%s)
/usr/lib/mtd-utils/emu_erase /dev/mtd5
nandwrite -p /dev/mtd5 -g 4096 -l $len -m /tmp/pkg.bin
emu_eq "nandwrite status" 0 $?
t1=$(date +%s)
echo "erase + write of 3 MiB: $((t1 - t0)) s"
emu_eq "program image reads back whole past the bad blocks" "$want" "$(emu_device_sum /dev/mtd5 $len)"
emu_eq "bad blocks seen by the kernel" 2 "$(cat /sys/class/mtd/mtd5/bad_blocks)"
emu_contains "call recorded" /emu/state/calls.log "nandwrite -p /dev/mtd5 -g 4096 -l $len -m /tmp/pkg.bin"

nandwrite -p /dev/mtd5 -g 4096 -m /tmp/pkg.bin 2>/dev/null
rc=$?; [ $rc -ne 0 ] && emu_ok "missing -l refused ($rc)" || emu_bad "missing -l accepted"

blen=200000
nandwrite_mboot -g 4096 -l $blen -m /tmp/pkg.bin
emu_eq "nandwrite_mboot status" 0 $?
emu_eq "boot loader image in mtd1" "$(emu_region_sum /tmp/pkg.bin 4096 $blen)" "$(emu_device_sum /dev/mtd1 $blen)"

ubiupdatevol /dev/ubi0_0 --skip 4096 -s $len /tmp/pkg.bin
emu_eq "ubiupdatevol status" 0 $?
emu_eq "tvconfig volume holds the region" "$want" "$(emu_device_sum /dev/ubi0_0 $len)"

emu_fail_next nandwrite 2
out=""
for i in 1 2 3; do
  nandwrite -p /dev/mtd6 -g 0 -l 4096 -m /tmp/pkg.bin 2>/dev/null; out="$out$?"
done
emu_eq "two injected failures, then success" 110 "$out"

echo "MAC_ADDRESS:x" > /tmp/manu.txt
loadtools /tmp/manu.txt ManuInfo
emu_eq "loadtools keeps the file" "MAC_ADDRESS:x" "$(cat /emu/state/loadtools/ManuInfo)"
echo logo > /tmp/bootlogo_non.gz
flash_tool w /tmp/bootlogo_non.gz
emu_eq "flash_tool keeps the file" logo "$(cat /emu/state/flash_tool/bootlogo_non.gz)"

# Board files that record requests.
echo r > /proc/rmc/test
emu_eq "reset request counted" "resets=1" "$(cat /proc/rmc/test)"
emu_eq "reset request not yet counted at the start" "resets=0" "$(cat $EMU_RESULT/rmc.before)"
emu_done
