#!/bin/sh
# Power cut during a full update: the program partition's write stops halfway and the
# power goes (emu_power_cut: processes and RAM gone, the NAND kept, UBI attached again).
# The device then holds the new kernel, the first half of the new program, the old
# tvconfig and the old boot environment; a second full update completes and leaves every
# new image in place with the environment refreshed.
. /emu/lib.sh
line() { grep "^$1 " /emu/data/expect.txt; }
holds() { # holds NAME: the partition holds NAME's new image whole
  set -- $(line "$1")
  [ "$(emu_device_sum "$2" "$3")" = "$4" ]
}
# Earlier scenarios of the batch may have installed the new program: start from the old.
/usr/lib/mtd-utils/emu_erase /dev/mtd5
yes FACTORY-PROGRAM | head -c 2097152 > /root/old.img
/usr/lib/mtd-utils/nandwrite -q -p /dev/mtd5 /root/old.img
rm -f /root/old.img
holds program && emu_bad "program already new at the start" || emu_ok "old program at the start"
tv_before=$(emu_sum ubi0_0)
emu_stall_next nandwrite /dev/mtd5
update -local /emu/data all -wait > /root/first.out 2>&1 &
if emu_wait_stalled nandwrite 150; then emu_ok "program write stalled"; else emu_bad "no write stalled"; fi
emu_power_cut
sed 's/^/  first run | /' /root/first.out | grep -v Erasing

holds kernel && emu_ok "new kernel in place" || emu_bad "kernel not written before the cut"
holds program && emu_bad "program whole although cut" || emu_ok "program not whole"
set -- $(line program)
half=$(($3 / 2 / 2048 * 2048))
emu_eq "program's first half written" "$(emu_region_sum /emu/data/Program.bin \
  "$(sed -n 's/.*nandwrite -p \/dev\/mtd5 -g \([0-9]*\) .*/\1/p' /emu/state/calls.log | head -n 1)" $half)" \
  "$(emu_device_sum /dev/mtd5 $half)"
emu_eq "tvconfig untouched" "$tv_before" "$(emu_sum ubi0_0)"
emu_env_dump /tmp/env
emu_eq "environment as before (primary)" 0x9000000 "$(emu_env_get /tmp/env.primary E_LX_MEM_LEN)"

update -local /emu/data all -wait > /root/second.out 2>&1
emu_eq "second update status" 0 $?
sed 's/^/  second run | /' /root/second.out | grep -v Erasing
for name in kernel program web-plug-in tvconfig; do
  holds $name && emu_ok "$name holds its new image" || emu_bad "$name lacks its new image"
done
emu_env_dump /tmp/env
emu_eq "environment refreshed (primary)" 0x9E00000 "$(emu_env_get /tmp/env.primary E_LX_MEM_LEN)"
emu_eq "environment refreshed (backup)" 0x9E00000 "$(emu_env_get /tmp/env.backup E_LX_MEM_LEN)"
rm -f /root/first.out /root/second.out
emu_done
