#!/bin/bash
# Installing runs of the real binary on the emulated recorder's NAND, UBI and boot
# environment: full update, per-component passes, failing writes, the first-stage
# hand-over to the tool carried in the package (also one that outlasts the first stage's
# watch, and one that stalls), a console lost during an update, an unknown word handed over,
# components that the package does not carry, packages whose table entries or checksum
# are refused before anything is written, the boot environment refresh stored whole or
# not at all, writers that put a wrong byte on flash once or always (the read-back), a
# package on a USB stick rewritten there after the check (the read-back refuses it),
# images larger than their partition or its good blocks (refused before any erase). One
# boot runs the scenarios of tests/device/install/ in order on the same flash. Bad blocks:
# 335 = mtd5 (program) block 3, inside every program write; 331 = mtd4 (kernel) block
# 135, its last, past every kernel write: the kernel partition has 135 good blocks of 136.
#
# Needs UPDATE_BIN, BUILD_DIR, SOURCE_DIR (set by CTest); INSTALL_SCENARIOS (a name
# pattern, e.g. "15_*") runs only those scenarios. Exit status: 0 when every scenario
# passed, 1 on a failure, 77 when the device cannot run here.
set -euo pipefail
: "${UPDATE_BIN:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
if [ "$(id -u)" != 0 ]; then echo "device tests need root; skipped"; exit 77; fi
command -v qemu-system-x86_64 >/dev/null || { echo "qemu-system-x86_64 missing; skipped"; exit 77; }

mkpkg=$BUILD_DIR/tools/mkpkg
work=$BUILD_DIR/device-out/install_device
rm -rf "$work"
mkdir -p "$work/data/img"

# image FILE TEXT SIZE: SIZE bytes of numbered lines "TEXT N", recognisable on flash.
# awk cuts the last line itself: behind "| head -c" it could be killed by SIGPIPE when its
# last write comes after head has ended, and pipefail then fails the set-up.
image() {
  awk -v t="$2" -v n="$3" 'BEGIN { for (i = 0; s < n; i++) { l = t " " i "\n"
    if (s + length(l) > n) l = substr(l, 1, n - s)
    printf "%s", l; s += length(l) } }' > "$1"
}
img=$work/data/img
# package NAME TAG [mkpkg args]: a package newer than the device's firmware (A0103P01).
package() {
  local name=$1 tag=$2; shift 2
  image "$img/$name-uboot" "UBOOT-$tag" 200003
  image "$img/$name-kernel" "KERNEL-$tag" 1500007
  image "$img/$name-program" "PROGRAM-$tag" 3000011
  image "$img/$name-web" "WEB-$tag" 700001
  image "$img/$name-tv" "TVCONFIG-$tag" 900013
  mkdir -p "$work/data/$name"
  "$mkpkg" build -o "$work/data/$name/Program.bin" --inner GNVRV300R004B01D0106 --reserved emu \
    --public A0106P05 --board KV810-A1 --board KV820-A2 \
    --image "0:$img/$name-uboot" --image "3:$img/$name-kernel" --image "4:$img/$name-program" \
    --image "5:$img/$name-web" --image "11:$img/$name-tv" "$@" >/dev/null
}
package plain V1
package tool V2 --image "8:$UPDATE_BIN"
# A web plug-in entry that points past the end of the package: refused before any write.
package badweb V3
printf '\xff\xff\xff\x7f' | dd of="$work/data/badweb/Program.bin" bs=1 seek=$((2052 + 5 * 144 + 132)) conv=notrunc 2>/dev/null
# Packages that lack a selected component: tables of 5 and 2 entries (web plug-in and
# configuration entries past the end) and one without a kernel (entry 3 of length 0).
# short NAME TAG POS...: a package with numbered-line images at the given positions.
short() {
  local name=$1 tag=$2 args= pos; shift 2
  for pos in "$@"; do
    image "$img/$name-$pos" "$name-$tag-$pos" 300007
    args="$args --image $pos:$img/$name-$pos"
  done
  mkdir -p "$work/data/$name"
  "$mkpkg" build -o "$work/data/$name/Program.bin" --inner GNVRV300R004B01D0106 --public A0106P05 \
    --board KV820-A2 $args >/dev/null
}
short short5 V4 0 1 2 3 4
short short2 V5 0 1
short nokernel V6 4 11
short noweb V9 3 4 11
short noprogram V10 3 5 11
short notvconfig V11 3 4 5
# Images larger than their targets: a kernel of 18 MiB for the 17 MiB kernel partition,
# a tvconfig one byte larger than its 10 MiB volume's layout row (with the other images
# as in "plain", so that a full run would write kernel and program first).
image "$img/big-kernel" BIGKERNEL 18874368
image "$img/big-tv" BIGTV 10485761
mkdir -p "$work/data/bigkernel" "$work/data/bigtv"
"$mkpkg" build -o "$work/data/bigkernel/Program.bin" --inner GNVRV300R004B01D0106 --public A0106P05 \
  --board KV820-A2 --profile none --image "3:$img/big-kernel" >/dev/null
"$mkpkg" build -o "$work/data/bigtv/Program.bin" --inner GNVRV300R004B01D0106 --public A0106P05 \
  --board KV820-A2 --profile none --image "0:$img/plain-uboot" --image "3:$img/plain-kernel" --image "4:$img/plain-program" \
  --image "5:$img/plain-web" --image "11:$img/big-tv" >/dev/null
# A kernel within the 17 MiB partition and its layout row but one byte more than the 135
# good blocks of 128 KiB (17694720 bytes) the partition keeps with its bad block 331.
image "$img/goodblocks-kernel" GOODBLOCKSKERNEL $((135 * 131072 + 1))
mkdir -p "$work/data/goodblocks"
"$mkpkg" build -o "$work/data/goodblocks/Program.bin" --inner GNVRV300R004B01D0106 --public A0106P05 \
  --board KV820-A2 --profile none --image "3:$img/goodblocks-kernel" >/dev/null
# Hand-overs to packaged tools that are scripts: one that runs longer than the first
# stage's watch allows but reports progress, one that stalls. The first stage of these
# scenarios is the fast-watch build (tests/CMakeLists.txt).
package slowtool V7 --image "8:$SOURCE_DIR/tests/device/install/tool_reporting.sh"
package stalltool V8 --image "8:$SOURCE_DIR/tests/device/install/tool_stalled.sh"
cp "$BUILD_DIR/tests/update_fast_watch" "$work/data/update_fast_watch"
# Public version A0104...: a boot loader run refreshes the boot environment.
package envpkg V4 --public A0104P05
# The same version without a boot loader (entry 0 of length 0).
mkdir -p "$work/data/noboot"
"$mkpkg" build -o "$work/data/noboot/Program.bin" --inner GNVRV300R004B01D0106 --public A0104P05 \
  --board KV820-A2 --image "3:$img/envpkg-kernel" --image "4:$img/envpkg-program" >/dev/null
rm -rf "$img"
# An environment near full: the factory one with a short "bootargs" and a filler that
# leaves room for the refresh's three short values (as long as the factory ones) but is
# 100 bytes short of room for its 538-character boot arguments.
sed 's/^bootargs=.*/bootargs=console=ttyS0,115200/' "$SOURCE_DIR/emulator/guest/env.txt" > "$work/envfull.txt"
# Bytes the records take after the refresh, each with its NUL, and the end NUL.
after=$(awk '/^bootargs=/ { n += 9 + 538 + 1; next } { n += length($0) + 1 } END { print n + 1 }' "$work/envfull.txt")
printf 'filler=%s\n' "$(head -c $((65532 + 100 - after - 8)) /dev/zero | tr '\0' f)" >> "$work/envfull.txt"
mkenvimage -s 65536 -p 0 -o "$work/data/envfull.bin" "$work/envfull.txt"
cp "$SOURCE_DIR/tests/device/install/lib.sh" "$work/data/install_lib.sh"

exec "$SOURCE_DIR/emulator/run-scenarios.sh" --build "$BUILD_DIR" --data "$work/data" --timeout 150 --badblocks 331,335 \
  "$work/run" "$SOURCE_DIR"/tests/device/install/${INSTALL_SCENARIOS:-[0-9]*}.sh
