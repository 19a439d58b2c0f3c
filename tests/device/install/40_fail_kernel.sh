#!/bin/sh
# A kernel write that fails ten times ends the pass before the program is written; the
# run fails and reboots although -wait was given.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
emu_fail_next nandwrite 10
update -local "$EMU_DATA/plain" uImage program -wait -loop > /tmp/out 2>&1
emu_eq "failed kernel write: status 255" 255 $?
emu_contains "ten attempts" /tmp/out "NAND flash write final failed."
emu_contains "pass result" /tmp/out "update uImage.bin failed! ulRet=-1"
emu_unchanged mtd5
emu_contains "failure message" /tmp/out "Update failed. System reboot soon..."
emu_eq "reboot despite -wait" 3 "$(reboots)"
emu_done
