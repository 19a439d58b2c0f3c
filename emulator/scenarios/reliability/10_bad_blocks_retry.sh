#!/bin/sh
# emu-options: --badblocks 333,340
# The program partition has two bad blocks (mtd5 blocks 1 and 8) and the NAND writer
# fails twice: the tool retries, the write skips the bad blocks, the image reads back
# whole, and only the program partition changes.
. /emu/lib.sh
emu_eq "bad blocks in the program partition" 2 "$(cat /sys/class/mtd/mtd5/bad_blocks)"
emu_fail_next nandwrite 2
update -local /emu/data program -wait > /tmp/out 2>&1
emu_eq "update status" 0 $?
cat /tmp/out
emu_contains "first attempt failed" /var/log/update.log "NAND flash write failed[0]."
emu_contains "second attempt failed" /var/log/update.log "NAND flash write failed[1]."
emu_lacks "no third failure" /var/log/update.log "NAND flash write failed[2]."
set -- $(grep '^program ' /emu/data/expect.txt)
emu_eq "program image whole past the bad blocks" "$4" "$(emu_device_sum /dev/mtd5 $3)"
emu_changed mtd5
for dev in mtd1 mtd3 mtd4 mtd6 ubi0_0 ubi0_1; do emu_unchanged $dev; done
emu_eq "no reboot with -wait" 0 "$(grep -c SIGTERM /emu/state/reboots.log 2>/dev/null || echo 0)"
emu_done
