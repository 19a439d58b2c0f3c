#!/bin/sh
# Writers that exit 0 after putting one wrong byte on flash, once: the read-back finds
# that the digest differs, the partition is erased again (a volume update needs no
# erase), the next attempt reads back right and the run succeeds. The program partition
# has a bad block inside the written range (absolute block 335, its fourth), which the
# writer and the read-back both skip.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
P=$EMU_DATA/plain/Program.bin

before=$(writes nandwrite)
emu_corrupt_next nandwrite 1
update -local "$EMU_DATA/plain" program -wait -loop > /tmp/out 2>&1
emu_eq "program written wrong once: status 0" 0 $?
cat /tmp/out
emu_contains "the mismatch is found" /tmp/out "read back /dev/mtd5: 3000011 bytes, digest differs (crc "
emu_contains "a failed attempt" /tmp/out "NAND flash write failed[0]."
emu_eq "erased again before the second write" 2 "$(grep -c ']/tmp/busybox flash_eraseall /dev/mtd5$' /var/log/update.log)"
emu_eq "written twice" 2 $(($(writes nandwrite) - before))
emu_contains "the retry reads back right, the bad block skipped" /tmp/out \
  "read back /dev/mtd5: 3000011 bytes, equal, 1 bad block skipped."
emu_contains "success line" /tmp/out "update program success!"
holds "program in mtd5" "$P" 4 /dev/mtd5

before=$(writes ubiupdatevol)
emu_corrupt_next ubiupdatevol 1
update -local "$EMU_DATA/plain" tvconfig -wait -loop > /tmp/out 2>&1
emu_eq "tvconfig written wrong once: status 0" 0 $?
cat /tmp/out
emu_contains "the volume's mismatch is found" /tmp/out "read back /dev/ubi0_0: 900013 bytes, digest differs (crc "
emu_contains "the volume reads back right" /tmp/out "read back /dev/ubi0_0: 900013 bytes, equal."
emu_eq "the volume written twice" 2 $(($(writes ubiupdatevol) - before))
emu_contains "tvconfig write over" /tmp/out "Write flash over."
emu_contains "the run is done (tvconfig has no report line)" /var/log/update.log "]done!"
holds "tvconfig in ubi0_0" "$P" 11 /dev/ubi0_0
emu_eq "no reboot" 0 "$(reboots)"
emu_done
