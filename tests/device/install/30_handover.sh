#!/bin/sh
# First stage on a package that carries the tool at entry 8 (this same program): the
# tool is extracted to /tmp/busybox and installs the package in a second process with
# -local DIR all -w -loop; the first stage reports success and reboots.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
P=$EMU_DATA/tool/Program.bin
dir=$EMU_DATA/tool

update -local "$dir" all > /tmp/out 2>&1
emu_eq "first stage status" 0 $?
cat /tmp/out
emu_contains "launch line" /tmp/out "Launch update cmd (chmod +x /tmp/busybox; /tmp/busybox update -local $dir/ all  -w -loop)"
emu_eq "tool extracted" "$(emu_region_sum "$P" $(pkg_entry "$P" 8))" "$(md5sum < /tmp/busybox | cut -d' ' -f1)"
holds "kernel in mtd4" "$P" 3 /dev/mtd4
holds "program in mtd5" "$P" 4 /dev/mtd5
holds "tvconfig in ubi0_0" "$P" 11 /dev/ubi0_0
holds "web plug-in in mtd6" "$P" 5 /dev/mtd6
emu_unchanged mtd1
emu_eq "package back under its name" yes "$([ -f "$P" ] && echo yes)"
emu_eq "second name gone" "" "$(ls "$dir" | grep '^ln')"
emu_contains "first stage succeeds" /tmp/out "Update success. System reboot now..."
emu_eq "first stage reboots once (3 signals)" 3 "$(reboots)"
emu_done
