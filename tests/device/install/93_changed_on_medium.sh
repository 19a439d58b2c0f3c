#!/bin/sh
# A package on a USB stick (FAT on a loop device) whose sub-images are rewritten on the
# stick after the check, before the kernel writer reads them. Without keys the package is
# read where it lies: each of the ten kernel writes reads back what the check did not
# see, the run fails (and reboots, although -wait was given), with no success line and
# nothing after the kernel written.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
O=$EMU_DATA/plain/Program.bin
P=$STICK/Program.bin

stick_mount || { emu_bad "USB stick not mounted"; emu_done; }
cp "$O" "$P"
emu_hold_next nandwrite
change_after_check "$P" 3 4 5 11
update -local "$STICK" all -wait -loop > /tmp/out 2>&1
emu_eq "package changed after the check: status 255" 255 $?
wait "$CHANGER"
cat /tmp/out; echo
emu_eq "changed after the check, then the held writer released" "changed
held $P" "$(head -n 2 /root/changed)"
set -- $(pkg_entry "$O" 3)
[ "$(emu_region_sum "$P" "$1" "$2")" != "$(emu_region_sum "$O" "$1" "$2")" ] &&
  emu_ok "the kernel on the stick changed" || emu_bad "the kernel on the stick is the one checked"
emu_lacks "no copy without keys" /var/log/update.log "checked-package"
emu_eq "ten mismatches" 10 "$(grep -c 'read back /dev/mtd4: 1500007 bytes, digest differs' /tmp/out)"
emu_contains "final failure" /tmp/out "NAND flash write final failed."
emu_contains "step failure" /var/log/update.log "update uImage failed."
emu_lacks "no success line" /tmp/out "success"
emu_contains "failure message" /tmp/out "Update failed. System reboot soon..."
emu_eq "reboot as after a failure" 3 "$(reboots)"
for d in mtd1 mtd3 mtd5 mtd6 ubi0_0; do emu_unchanged "$d"; done
stick_umount || emu_bad "USB stick not unmounted"
emu_done
