#!/bin/sh
# A signed package whose sub-images are rewritten where it lies after the check, before
# the kernel writer reads them: on a USB stick (FAT on a loop device, not RAM) and in a
# RAM folder that others may write. With a key the run checks and installs a private
# copy made before the check (/tmp/checked-package.*, folder 0700, file 0600, removed
# at the end): it succeeds and flash holds the checked bytes, not the changed ones.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
O=$EMU_DATA/signed/Program.bin

# changed_run DIR COMPONENT...: the signed package in DIR, changed after the check.
changed_run() {
  local dir=$1 size
  shift
  cp "$O" "$dir/Program.bin"
  emu_hold_next nandwrite
  change_after_check "$dir/Program.bin" 3 4 5 11
  update -local "$dir" "$@" -wait -loop > /tmp/out 2>&1
  emu_eq "$dir: status 0" 0 $?
  wait "$CHANGER"
  cat /tmp/out; echo
  size=$(stat -c %s "$O")
  emu_contains "$dir: the private copy" /var/log/update.log \
    "package $dir/Program.bin copied to /tmp/checked-package."
  emu_contains "$dir: all of it" /var/log/update.log "/Program.bin ($size bytes): the copy is checked and installed."
  emu_eq "$dir: changed after the check" changed "$(sed -n 1p /root/changed)"
  case $(sed -n 2p /root/changed) in
    "held /tmp/checked-package."??????"/Program.bin") emu_ok "$dir: the writer reads the private copy" ;;
    *) emu_bad "$dir: the writer got $(sed -n 2p /root/changed)" ;;
  esac
  emu_eq "$dir: copy 0600 in a folder 0700" "modes 600 700" "$(sed -n 3p /root/changed)"
  emu_eq "$dir: no utility read the package where it lies" 0 "$(grep -c " $dir/" /emu/state/calls.log)"
  emu_eq "$dir: the private copy removed" "" "$(ls -d /tmp/checked-package.* 2>/dev/null)"
  set -- $(pkg_entry "$O" 3)
  [ "$(emu_region_sum "$dir/Program.bin" "$1" "$2")" != "$(emu_region_sum "$O" "$1" "$2")" ] &&
    emu_ok "$dir: the kernel there changed" || emu_bad "$dir: the kernel there is the one checked"
  holds "$dir: the checked kernel in mtd4" "$O" 3 /dev/mtd4
}

stick_mount || { emu_bad "USB stick not mounted"; emu_done; }
changed_run "$STICK" all
emu_contains "success line" /tmp/out "update all success!"
holds "the checked program in mtd5" "$O" 4 /dev/mtd5
holds "the checked tvconfig in ubi0_0" "$O" 11 /dev/ubi0_0
holds "the checked web plug-in in mtd6" "$O" 5 /dev/mtd6
stick_umount || emu_bad "USB stick not unmounted"

mkdir -p /root/shared
chmod 0777 /root/shared
changed_run /root/shared uImage
emu_contains "kernel success line" /tmp/out "update uImage success!"
rm -rf /root/shared
emu_done
