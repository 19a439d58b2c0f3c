#!/bin/sh
# The same package with one compatibility-list byte changed (its checksum still holds):
# refused for its signature with -8 before anything is written; every partition and
# volume as before.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"

update -local "$EMU_DATA/changed" all -wait -loop > /tmp/out 2>&1
emu_eq "changed header status (-8)" 248 $?
cat /tmp/out
emu_contains "refusal message" /tmp/out "signature check failed: bad signature (key "
emu_contains "refusal logged" /var/log/update.log "signature check failed: bad signature (key "
emu_lacks "no write started" /var/log/update.log "Begin write flash"
emu_eq "rate file" 101 "$(cat /tmp/update_rate.log)"
for dev in mtd1 mtd3 mtd4 mtd5 mtd6 ubi0_0; do emu_unchanged "$dev"; done
emu_done
