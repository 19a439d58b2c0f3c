#!/bin/sh
# A web plug-in entry that points past the package's end: its write fails, the pass goes
# on, and the update succeeds with the other partitions written.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
P=$EMU_DATA/badweb/Program.bin
update -local "$EMU_DATA/badweb" all -wait -loop > /tmp/out 2>&1
emu_eq "status" 0 $?
emu_contains "web write failed" /tmp/out "NAND flash write final failed."
emu_contains "update still succeeds" /tmp/out "update all success!"
holds "kernel V3 in mtd4" "$P" 3 /dev/mtd4
holds "tvconfig V3 in ubi0_0" "$P" 11 /dev/ubi0_0
emu_done
