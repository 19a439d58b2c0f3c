#!/bin/sh
# Power cuts in the middle of flash writes (emu_power_cut: processes and RAM gone, the
# NAND kept, UBI attached again from flash): a program partition write cut short holds
# a partial image and a second write completes; a tvconfig volume update cut short
# leaves the volume marked corrupted and a second update clears it; the boot
# environment in MPOOL survives both, in both copies.
. /emu/lib.sh
mkdir -p /dev/shm/w
img=/dev/shm/w/program.img
len=$((4 * 1048576))
yes "PROGRAM-AFTER-POWER-CUT" | head -c $len > $img
want=$(md5sum < $img | cut -d' ' -f1)
cp $img /root/program.img   # kept across the cut (the root file system is the firmware)

# The writer reads its image from a pipe that gets only the first half, so the cut
# falls in the middle of the write, whatever the speed of the machine.
/usr/lib/mtd-utils/emu_erase /dev/mtd5
mkfifo /dev/shm/w/feed
nandwrite -p /dev/mtd5 -g 0 -l $len -m /dev/shm/w/feed &
exec 3>/dev/shm/w/feed
head -c $((len / 2)) $img >&3
sleep 2
emu_power_cut
exec 3>&-
emu_eq "UBI attached again" tvconfig "$(cat /sys/class/ubi/ubi0_0/name 2>/dev/null)"
got=$(emu_device_sum /dev/mtd5 $len)
[ "$got" != "$want" ] && emu_ok "program write was cut short" || emu_bad "program write finished before the cut"
emu_eq "what was written is the image's beginning" \
  "$(head -c 65536 /root/program.img | md5sum | cut -d' ' -f1)" "$(emu_device_sum /dev/mtd5 65536)"

/usr/lib/mtd-utils/emu_erase /dev/mtd5
nandwrite -p /dev/mtd5 -g 0 -l $len -m /root/program.img
emu_eq "second program write" 0 $?
emu_eq "program image whole after the second write" "$want" "$(emu_device_sum /dev/mtd5 $len)"

tv=/root/tvconfig.img
tvlen=$((2 * 1048576))
yes "TVCONFIG-AFTER-POWER-CUT" | head -c $tvlen > $tv
mkfifo /dev/shm/feed
ubiupdatevol /dev/ubi0_0 --skip 0 -s $tvlen /dev/shm/feed &
exec 3>/dev/shm/feed
head -c $((tvlen / 2)) $tv >&3
sleep 2
emu_power_cut
exec 3>&-
emu_eq "volume update cut short: update marker set" 1 "$(cat /sys/class/ubi/ubi0_0/upd_marker)"
head -c 4096 /dev/ubi0_0 >/dev/null 2>&1 && emu_bad "damaged volume readable" || emu_ok "damaged volume refuses reads"
ubiupdatevol /dev/ubi0_0 --skip 0 -s $tvlen $tv
emu_eq "second volume update" 0 $?
emu_eq "update marker cleared by the second update" 0 "$(cat /sys/class/ubi/ubi0_0/upd_marker)"
emu_eq "tvconfig whole" "$(md5sum < $tv | cut -d' ' -f1)" "$(emu_device_sum /dev/ubi0_0 $tvlen)"

emu_env_dump /tmp/env
emu_eq "environment primary copy intact" 0x9000000 "$(emu_env_get /tmp/env.primary E_LX_MEM_LEN)"
emu_eq "environment backup copy intact" 0x9000000 "$(emu_env_get /tmp/env.backup E_LX_MEM_LEN)"
emu_eq "two power cuts recorded" 2 "$(grep -c power-cut /emu/state/power_cuts.log)"
rm -f /root/program.img /root/tvconfig.img
emu_done
