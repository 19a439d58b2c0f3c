#!/bin/sh
# Per-component passes: "program uImage" runs the kernel pass first; "all u-boot" in a
# first-stage run (nothing asked) writes the boot loader after the full pass.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
P=$EMU_DATA/tool/Program.bin

update -local "$EMU_DATA/tool" program uImage -wait -loop > /tmp/out 2>&1
emu_eq "two passes status" 0 $?
emu_eq "pass order" "update uImage success!
update program success!" "$(reports /tmp/out)"
holds "kernel V2 in mtd4" "$P" 3 /dev/mtd4
holds "program V2 in mtd5" "$P" 4 /dev/mtd5

cp /emu/state/calls.log /tmp/calls.before 2>/dev/null || : > /tmp/calls.before
update -local "$EMU_DATA/plain" all u-boot -wait -loop < /dev/null > /tmp/out2 2>&1
rc=$?
cat /tmp/out2
# With -loop the boot loader is asked for; no operator answers, so the run declines.
emu_eq "u-boot without an operator is declined" yes "$([ $rc -ne 0 ] && echo yes)"
emu_contains "decline message" /tmp/out2 "user quit updating u-boot.bin!"
emu_eq "declined: boot loader untouched" "$(grep -c nandwrite_mboot /tmp/calls.before)" \
  "$(grep -c nandwrite_mboot /emu/state/calls.log)"
emu_done
