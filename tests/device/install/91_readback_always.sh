#!/bin/sh
# Writers that exit 0 after putting one wrong byte on flash, every time: each of the ten
# attempts reads back wrong, the step fails with the final failure, no success line is
# printed and the run fails (and reboots, although -wait was given).
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
writes() { grep -c "^$1 " /emu/state/calls.log 2>/dev/null; }

before=$(writes nandwrite)
emu_corrupt_next nandwrite 10
update -local "$EMU_DATA/plain" uImage -wait -loop > /tmp/out 2>&1
emu_eq "kernel always written wrong: status 255" 255 $?
cat /tmp/out
emu_eq "ten attempts" 10 $(($(writes nandwrite) - before))
emu_eq "ten mismatches" 10 "$(grep -c 'read back /dev/mtd4: 1500007 bytes, digest differs' /tmp/out)"
emu_eq "erased before each attempt" 10 "$(grep -c ']/tmp/busybox flash_eraseall /dev/mtd4$' /var/log/update.log)"
emu_contains "final failure" /tmp/out "NAND flash write final failed."
emu_contains "step failure" /var/log/update.log "update uImage failed."
emu_lacks "no success line" /tmp/out "success"
emu_lacks "never over" /tmp/out "Write flash over."
emu_lacks "never done" /var/log/update.log "]done!"
emu_eq "reboot despite -wait" 3 "$(reboots)"
emu_done
