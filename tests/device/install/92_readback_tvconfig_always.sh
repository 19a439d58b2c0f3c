#!/bin/sh
# The volume writer puts one wrong byte every time: the tvconfig step fails after ten
# attempts and never reports success.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
writes() { grep -c "^$1 " /emu/state/calls.log 2>/dev/null; }

before=$(writes ubiupdatevol)
emu_corrupt_next ubiupdatevol 10
update -local "$EMU_DATA/plain" tvconfig -wait -loop > /tmp/out 2>&1
emu_eq "tvconfig always written wrong: status 255" 255 $?
cat /tmp/out
emu_eq "ten attempts" 10 $(($(writes ubiupdatevol) - before))
emu_eq "ten mismatches" 10 "$(grep -c 'read back /dev/ubi0_0: 900013 bytes, digest differs' /tmp/out)"
emu_contains "final failure" /tmp/out "NAND flash write final failed."
emu_contains "step failure" /var/log/update.log "update tvconfig failed."
emu_lacks "no success line" /tmp/out "success"
emu_lacks "never over" /tmp/out "Write flash over."
emu_lacks "never done" /var/log/update.log "]done!"
emu_eq "reboot despite -wait" 3 "$(reboots)"
emu_done
