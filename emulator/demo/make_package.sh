#!/bin/bash
# Builds the sample update package of the demo and of the full update device test:
# kernel, program, web plug-in and tvconfig images of realistic sizes filled with
# numbered text lines, and the update tool itself for the hand-over, in a package that
# fits the emulated board (KV820-A2) and is newer than its firmware (A0103P01).
#
#   make_package.sh OUTDIR UPDATE_BIN MKPKG_BIN
#
# Leaves OUTDIR/data/Program.bin and OUTDIR/data/expect.txt ("NAME DEVICE LENGTH MD5"
# per image, read by demo/device_update.sh), and the images in OUTDIR.
set -euo pipefail
work=$1 update_bin=$2 mkpkg=$3
mkdir -p "$work/data"
new_pub=A0106P05
new_inn=GNVRV300R004B01D0106
image() { # image FILE TEXT SIZE: SIZE bytes of lines "TEXT VERSION line N"
  awk -v t="$2" -v v="$new_pub" -v n="$3" 'BEGIN { s = ""; i = 0;
    while (length(s) < n) { s = s sprintf("%s %s line %08d\n", t, v, i++);
      if (length(s) > 65536) { printf "%s", s; n -= length(s); s = "" } }
    printf "%s", substr(s, 1, n) }' > "$1"
}
image "$work/kernel.img" NEW-KERNEL $((3 * 1048576 + 4321))
image "$work/program.img" NEW-PROGRAM $((20 * 1048576 + 1234))
image "$work/tvconfig.img" NEW-TVCONFIG $((4 * 1048576 + 99))
image "$work/web.img" NEW-WEBPLUGIN $((2 * 1048576 + 555))
"$mkpkg" build -o "$work/data/Program.bin" --inner "$new_inn" --public "$new_pub" \
  --board KV810-A1 --board KV820-A2 \
  --image 3:"$work/kernel.img" --image 4:"$work/program.img" --image 5:"$work/web.img" \
  --image 8:"$update_bin":0:update --image 11:"$work/tvconfig.img"
sum() { md5sum < "$1" | cut -d' ' -f1; }
{
  echo "kernel /dev/mtd4 $(stat -c %s "$work/kernel.img") $(sum "$work/kernel.img")"
  echo "program /dev/mtd5 $(stat -c %s "$work/program.img") $(sum "$work/program.img")"
  echo "web-plug-in /dev/mtd6 $(stat -c %s "$work/web.img") $(sum "$work/web.img")"
  echo "tvconfig /dev/ubi0_0 $(stat -c %s "$work/tvconfig.img") $(sum "$work/tvconfig.img")"
} > "$work/data/expect.txt"
