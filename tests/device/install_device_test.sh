#!/bin/bash
# Installing runs of the real binary on the emulated recorder's NAND, UBI and boot
# environment: full update, per-component passes, failing writes, the first-stage
# hand-over to the tool carried in the package, an unknown word handed over,
# components that the package does not carry, packages whose table entries or checksum
# are refused before anything is written, writers that put a wrong byte on flash once or
# always (the read-back). One boot runs the scenarios of tests/device/install/ in order
# on the same flash. Bad block: 335 = mtd5 (program) block 3, inside every program write.
#
# Needs UPDATE_BIN, BUILD_DIR, SOURCE_DIR (set by CTest). Exit status: 0 when every
# scenario passed, 1 on a failure, 77 when the device cannot run here.
set -euo pipefail
: "${UPDATE_BIN:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
if [ "$(id -u)" != 0 ]; then echo "device tests need root; skipped"; exit 77; fi
command -v qemu-system-x86_64 >/dev/null || { echo "qemu-system-x86_64 missing; skipped"; exit 77; }

mkpkg=$BUILD_DIR/tools/mkpkg
work=$BUILD_DIR/device-out/install_device
rm -rf "$work"
mkdir -p "$work/data/img"

# image FILE TEXT SIZE: SIZE bytes of numbered lines "TEXT N", recognisable on flash.
image() {
  awk -v t="$2" -v n="$3" 'BEGIN { for (i = 0; s < n; i++) { l = t " " i; print l; s += length(l) + 1 } }' |
    head -c "$3" > "$1"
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
# Public version A0104...: a boot loader run refreshes the boot environment.
package envpkg V4 --public A0104P05
rm -rf "$img"
cp "$SOURCE_DIR/tests/device/install/lib.sh" "$work/data/install_lib.sh"

exec "$SOURCE_DIR/emulator/run-scenarios.sh" --update "$UPDATE_BIN" --data "$work/data" --timeout 150 --badblocks 335 \
  "$work/run" "$SOURCE_DIR"/tests/device/install/[0-9]*.sh
