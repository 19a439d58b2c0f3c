#!/bin/sh
# A web plug-in entry that points past the package's end: the table is checked against
# the file before anything is written, so the run fails with every partition untouched
# (it used to write the others and report success).
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
update -local "$EMU_DATA/badweb" all -wait -loop > /tmp/out 2>&1
emu_eq "status" 255 $?
cat /tmp/out
emu_contains "the entry is named with its values" /tmp/out "sub image 5 (badweb-web) refused: FileOffset 2147483647 (0x7fffffff)"
emu_lacks "no write" /var/log/update.log "Begin write flash"
for d in mtd4 mtd5 mtd6 ubi0_0; do emu_unchanged $d; done
emu_eq "a failed run reboots" 3 "$(reboots)"
emu_done
