#!/bin/sh
# A signed full update with the key in the image: installed and the signature logged.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
P=$EMU_DATA/signed/Program.bin

emu_eq "key in the image" 1 "$(ls /etc/update/keys | wc -l)"
update -local "$EMU_DATA/signed" all -wait -loop > /tmp/out 2>&1
emu_eq "signed full update status" 0 $?
cat /tmp/out
emu_contains "success line" /tmp/out "update all success!"
emu_contains "signature good" /var/log/update.log "package signature good, key "
emu_contains "read where it lies (root's, in RAM)" /var/log/update.log \
  "package $P: only root can change it, checked and installed where it is."
holds "kernel in mtd4" "$P" 3 /dev/mtd4
holds "program in mtd5" "$P" 4 /dev/mtd5
holds "tvconfig in ubi0_0" "$P" 11 /dev/ubi0_0
holds "web plug-in in mtd6" "$P" 5 /dev/mtd6
emu_eq "rate file" 100 "$(cat /tmp/update_rate.log)"
emu_done
