#!/bin/sh
# An image larger than its target is refused before anything is erased: the run (and its
# verify-only form) fails with one line naming the image, its size and the room, and
# every partition stays as it was. A full run with an oversized tvconfig does not write
# the kernel and the program first.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
# name|package|arguments|line
while IFS='|' read -r name pkg args line; do
  update -local "$EMU_DATA/$pkg" $args > /tmp/out 2>&1
  emu_eq "$name: status 255" 255 $?
  cat /tmp/out
  emu_contains "$name: reason" /tmp/out "$line"
  emu_lacks "$name: nothing erased" /tmp/out "flash_eraseall"
  emu_lacks "$name: no success line" /tmp/out "Update success"
  all_unchanged
done <<'CASES'
kernel, verify-only|bigkernel|uImage -check|kernel image 18874368 bytes does not fit /dev/mtd4: its partition holds 17825792 bytes.
kernel|bigkernel|uImage -wait|kernel image 18874368 bytes does not fit /dev/mtd4: its partition holds 17825792 bytes.
tvconfig, full run|bigtv|all -wait|tvconfig image 10485761 bytes does not fit /dev/ubi0_0: its partition holds 10485760 bytes.
CASES
# Verify-only shows the plan it checked: each image, its target and the room there, the
# partition's good blocks as the driver reports them.
update -local "$EMU_DATA/plain" all -check > /tmp/out 2>&1
emu_eq "plan of a sound package: status 0" 0 $?
cat /tmp/out
emu_contains "plan: kernel" /tmp/out "plan: kernel, entry 3, 1500007 bytes -> /dev/mtd4, room "
emu_contains "plan: good blocks" /tmp/out " good blocks, "
emu_contains "plan: tvconfig volume" /tmp/out "plan: tvconfig, entry 11, 900013 bytes -> /dev/ubi0_0, room "
update -local "$EMU_DATA/bigkernel" uImage -check > /tmp/out 2>&1
emu_contains "plan of the oversized kernel" /tmp/out "plan: kernel, entry 3, 18874368 bytes -> /dev/mtd4, room "
emu_done
