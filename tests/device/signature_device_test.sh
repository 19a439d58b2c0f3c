#!/bin/bash
# Signed packages on the emulated recorder: the public key is in the image's key folder
# "/etc/update/keys". A signed full update installs; the same package with one header
# byte changed is refused before anything is written; a signed package rewritten after
# the check where it lies (a USB stick, a folder others may write) installs the checked
# bytes from a private copy. One boot runs the scenarios of
# tests/device/signature/ in order on the same flash.
#
# Needs UPDATE_BIN, BUILD_DIR, SOURCE_DIR (set by CTest). Exit status: 0 when every
# scenario passed, 1 on a failure, 77 when the device cannot run here.
set -euo pipefail
: "${UPDATE_BIN:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
if [ "$(id -u)" != 0 ]; then echo "device tests need root; skipped"; exit 77; fi
command -v qemu-system-x86_64 >/dev/null || { echo "qemu-system-x86_64 missing; skipped"; exit 77; }

mkpkg=$BUILD_DIR/tools/mkpkg
work=$BUILD_DIR/device-out/signature_device
rm -rf "$work"
mkdir -p "$work/data/img" "$work/data/signed" "$work/data/changed" "$work/keys" "$work/secret"
img=$work/data/img
image() {
  awk -v t="$2" -v n="$3" 'BEGIN { for (i = 0; s < n; i++) { l = t " " i; print l; s += length(l) + 1 } }' |
    head -c "$3" > "$1"
}
image "$img/kernel" "KERNEL-SIGNED" 1500007
image "$img/program" "PROGRAM-SIGNED" 3000011
image "$img/web" "WEB-SIGNED" 700001
image "$img/tv" "TVCONFIG-SIGNED" 900013
"$mkpkg" keygen "$work/secret/signing.pem" "$work/keys/recorder.pem" >/dev/null
"$mkpkg" build -o "$work/data/signed/Program.bin" --inner GNVRV300R004B01D0106 --reserved emu \
  --public A0106P05 --board KV810-A1 --board KV820-A2 \
  --image "3:$img/kernel" --image "4:$img/program" --image "5:$img/web" --image "11:$img/tv" \
  --sign "$work/secret/signing.pem" >/dev/null
rm -rf "$img"
# One header byte changed: the second board type "KV820-A2" becomes "KV820-A3", which
# the checksum does not cover.
cp "$work/data/signed/Program.bin" "$work/data/changed/Program.bin"
at=$(grep -abo 'KV820-A2' "$work/data/changed/Program.bin" | head -n 1 | cut -d: -f1)
printf '3' | dd of="$work/data/changed/Program.bin" bs=1 seek=$((at + 7)) conv=notrunc 2>/dev/null
"$mkpkg" verify "$work/data/changed/Program.bin" >/dev/null
cp "$SOURCE_DIR/tests/device/install/lib.sh" "$work/data/install_lib.sh"

exec "$SOURCE_DIR/emulator/run-scenarios.sh" --build "$BUILD_DIR" --data "$work/data" --keys "$work/keys" \
  --timeout 150 "$work/run" "$SOURCE_DIR"/tests/device/signature/[0-9]*.sh
