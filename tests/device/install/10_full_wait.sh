#!/bin/sh
# A full update that installs by itself and waits: kernel, program, tvconfig and web
# plug-in written and each read back, the update record, no reboot; boot loader and
# configuration untouched.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
P=$EMU_DATA/plain/Program.bin

update -local "$EMU_DATA/plain" all -wait -loop > /tmp/out 2>&1
emu_eq "full update status" 0 $?
cat /tmp/out
emu_contains "success line" /tmp/out "update all success!"
emu_lacks "no reboot message" /tmp/out "System reboot now"
emu_eq "no reboot request" 0 "$(reboots)"
holds "kernel in mtd4" "$P" 3 /dev/mtd4
holds "program in mtd5" "$P" 4 /dev/mtd5
holds "tvconfig in ubi0_0" "$P" 11 /dev/ubi0_0
holds "web plug-in in mtd6" "$P" 5 /dev/mtd6
emu_unchanged mtd1
emu_unchanged mtd3
emu_eq "rate file" 100 "$(cat /tmp/update_rate.log)"
emu_eq "update record" "Previous Verion: GNVRV300R004B01D0103
Upgraded Verion: GNVRV300R004B01D0106" "$(head -n 2 /var/runtime/log/update_record.log)"
emu_eq "each written region read back equal" "/dev/mtd4 /dev/mtd5 /dev/ubi0_0 /dev/mtd6" \
  "$(sed -n 's/.*read back \([^:]*\): [0-9]* bytes, equal.*/\1/p' /tmp/out | tr '\n' ' ' | sed 's/ $//')"
emu_contains "the program's bad block skipped" /tmp/out "read back /dev/mtd5: 3000011 bytes, equal, 1 bad block skipped."
emu_contains "order: kernel before program" /var/log/update.log "update uImage......"
emu_eq "write order" "mtd4 mtd5 mtd9 mtd6" \
  "$(grep -o 'Begin write flash, mtd:/dev/mtd[0-9]*' /var/log/update.log | sed 's|.*/dev/||' | tr '\n' ' ' | sed 's/ $//')"
emu_done
