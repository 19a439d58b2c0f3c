#!/bin/sh
# An image larger than its target is refused before anything is erased: the run (and its
# verify-only form) fails with one line naming the image, its size and the room, and
# every partition stays as it was. A full run with an oversized tvconfig does not write
# the kernel and the program first. The kernel partition keeps 135 good blocks of its
# 136 (bad block 331): a kernel within its 17 MiB but one byte over those blocks is
# refused as well, and one of exactly those blocks fits.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
# name|package|arguments|line
while IFS='|' read -r name pkg args line; do
  update -local "$EMU_DATA/$pkg" $args > /tmp/out 2>&1
  emu_eq "$name: status 255" 255 $?
  cat /tmp/out
  emu_contains "$name: reason" /tmp/out "$line"
  emu_eq "$name: one reason" 1 "$(grep -c 'does not fit' /tmp/out)"
  emu_lacks "$name: nothing erased" /tmp/out "flash_eraseall"
  emu_lacks "$name: no success line" /tmp/out "Update success"
  all_unchanged
done <<'CASES'
kernel, verify-only|bigkernel|uImage -check|kernel image 18874368 bytes does not fit /dev/mtd4: its partition holds 17825792 bytes.
kernel|bigkernel|uImage -wait|kernel image 18874368 bytes does not fit /dev/mtd4: its partition holds 17825792 bytes.
tvconfig, full run|bigtv|all -wait|tvconfig image 10485761 bytes does not fit /dev/ubi0_0: its partition holds 10485760 bytes.
kernel over the good blocks, verify-only|goodblocks|uImage -check|kernel image 17694721 bytes does not fit /dev/mtd4: 17694720 bytes in 135 good blocks.
kernel over the good blocks|goodblocks|uImage -wait|kernel image 17694721 bytes does not fit /dev/mtd4: 17694720 bytes in 135 good blocks.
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
# The boundary: the same package with its kernel entry one byte shorter (the table's
# length field) fills the kernel partition's good blocks exactly.
G=$EMU_DATA/goodblocks/Program.bin
put32 "$G" $((2052 + 3 * 144 + 128)) 17694720
update -local "$EMU_DATA/goodblocks" uImage -check > /tmp/out 2>&1
emu_eq "kernel of exactly the good blocks: status 0" 0 $?
cat /tmp/out
emu_contains "kernel of exactly the good blocks: plan" /tmp/out \
  "plan: kernel, entry 3, 17694720 bytes -> /dev/mtd4, room 17694720 bytes in 135 good blocks, 0 left."
emu_lacks "kernel of exactly the good blocks: no reason" /tmp/out "does not fit"
put32 "$G" $((2052 + 3 * 144 + 128)) 17694721
all_unchanged
emu_done
