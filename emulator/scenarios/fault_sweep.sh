#!/bin/bash
# The fault sweep: a full update on the emulated recorder interrupted at every point
# where it changes the device (before and during each erase, during each write's first,
# middle and last block, during each read-back, before the boot argument refresh that
# follows the tvconfig write, during the store of each boot environment copy, during
# the customization loaders, at the hand-over to a packaged tool), with one fault of each
# kind at each point (a power cut, the writer killed, /tmp filled to the last byte, a
# block of the target partition going bad); after each, the same update again. Packages:
# "plain" (kernel, program, web plug-in, tvconfig, customization archive), "signed" (the
# same, signed with a key the device holds), "tool" (the same with the tool at entry 8:
# the first stage hands over). One boot runs every trial (device side:
# fault_sweep/device_sweep.sh). Prints a line per trial, the table and "N of M fault
# points recovered".
#
#   fault_sweep.sh [--arch amd64|armhf] [--build DIR] [--mkpkg BIN] [--packages "plain signed tool"]
#                  [--faults "power kill tmpfull badblock"] [--points "NAME..."|all] OUTDIR
#
# --build defaults to build/gcc of the source tree, --mkpkg to the build's tools/mkpkg (a
# host build's: an armhf build's package tool does not run here). Exit status: 0 when
# every trial recovered or met the layout's named limit, 1 otherwise, 77 when the device
# cannot run here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$src/build/gcc
mkpkg=
arch=()
packages="plain signed tool"
faults="power kill tmpfull badblock"
points=all
while [ $# -gt 0 ]; do
  case $1 in
    --arch) arch=(--arch "$2"); shift 2 ;;
    --build) build=$2; shift 2 ;;
    --mkpkg) mkpkg=$2; shift 2 ;;
    --packages) packages=$2; shift 2 ;;
    --faults) faults=$2; shift 2 ;;
    --points) points=$2; shift 2 ;;
    -*) echo "fault_sweep.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
out=$1
[ -n "$mkpkg" ] || mkpkg=$build/tools/mkpkg
if [ "$(id -u)" != 0 ]; then echo "device tests need root; skipped"; exit 77; fi
# The sweep measures the binary as built: a source changed after the build (an edit, or
# a planted fault taken back without the rebuild) would make its table a stale one's.
newer=$(find "$src"/base "$src"/board "$src"/package "$src"/flash "$src"/install "$src"/front \
  \( -name '*.cc' -o -name '*.h' \) -newer "$build/update" 2>/dev/null | head -n 3 | tr '\n' ' ' || true)
if [ ! -x "$build/update" ] || [ -n "$newer" ]; then
  echo "fault_sweep.sh: $build/update is missing or older than ${newer:-its sources}: build it first" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$out/data" "$out/img" "$out/keys" "$out/secret"
img=$out/img

# image FILE TEXT SIZE: SIZE bytes of numbered lines, recognisable on flash.
image() {
  awk -v t="$2" -v n="$3" 'BEGIN { for (i = 0; s < n; i++) { l = t " " i "\n"
    if (s + length(l) > n) l = substr(l, 1, n - s)
    printf "%s", l; s += length(l) } }' > "$1"
}
# Small images (a few erase blocks each) keep one trial short; each spans several blocks
# so that its first, middle and last block are distinct points.
image "$img/kernel" NEW-KERNEL 393221
image "$img/program" NEW-PROGRAM 917507
image "$img/web" NEW-WEBPLUGIN 524309
image "$img/tv" NEW-TVCONFIG 655363
# The customization archive: manufacturing and configuration files, a boot logo and
# packed resources, as the device's loaders take them.
python3 - "$img/custom.zip" <<'EOF'
import gzip, io, sys, zipfile
res = io.BytesIO()
with zipfile.ZipFile(res, "w") as z:
    z.writestr("res/strings.txt", "SWEEP RESOURCES\n")
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("oem/manuinfo.txt", "PRODUCT:NVR-EMU\nVENDOR:SWEEP\n")
    z.writestr("oem/cfginfo.txt", "@@\r\nE_CONFIG_VER:1.00\r\n$$\r\n")
    z.writestr("oem/bootlogo_non.gz", gzip.compress(b"SWEEP LOGO\n", mtime=0))
    z.writestr("oem/res.zip", res.getvalue())
EOF
"$mkpkg" keygen "$out/secret/signing.pem" "$out/keys/recorder.pem" >/dev/null
common=(--inner GNVRV300R004B01D0106 --public A0106P05 --board KV810-A1 --board KV820-A2
  --image "3:$img/kernel" --image "4:$img/program" --image "5:$img/web" --image "11:$img/tv"
  --image "10:$img/custom.zip:0:custom.zip")
mkdir -p "$out/data/plain" "$out/data/signed" "$out/data/tool"
"$mkpkg" build -o "$out/data/plain/Program.bin" "${common[@]}" >/dev/null
"$mkpkg" build -o "$out/data/signed/Program.bin" "${common[@]}" --sign "$out/secret/signing.pem" >/dev/null
"$mkpkg" build -o "$out/data/tool/Program.bin" "${common[@]}" --image "8:$build/update:0:update" >/dev/null
sum() { md5sum < "$1" | cut -d' ' -f1; }
{
  echo "kernel /dev/mtd4 $(stat -c %s "$img/kernel") $(sum "$img/kernel")"
  echo "program /dev/mtd5 $(stat -c %s "$img/program") $(sum "$img/program")"
  echo "web-plug-in /dev/mtd6 $(stat -c %s "$img/web") $(sum "$img/web")"
  echo "tvconfig /dev/ubi0_0 $(stat -c %s "$img/tv") $(sum "$img/tv")"
} > "$out/data/expect.txt"
{
  echo "PACKAGES='$packages'"
  echo "FAULTS='$faults'"
  echo "POINTS='$points'"
} > "$out/data/sweep.conf"
rm -rf "$img"

# A bound for the whole batch: about 45 s per trial on the x86 device (doubled on ARM
# by the runner), at least ten minutes.
npoints=$([ "$points" = all ] && echo 29 || echo "$points" | wc -w)
trials=$(($(echo "$packages" | wc -w) * npoints * $(echo "$faults" | wc -w)))
bound=$((trials * 45 > 600 ? trials * 45 : 600))
set +e
"$src/emulator/run-scenarios.sh" "${arch[@]}" --build "$build" --data "$out/data" --keys "$out/keys" \
  --mem 1024 --no-checksums --timeout "$bound" "$out/run" "$here/fault_sweep/device_sweep.sh"
status=$?
set -e
result=$(ls -d "$out"/run/results/*/ 2>/dev/null | head -n 1)
[ -n "$result" ] && [ -f "$result/output.txt" ] && cat "$result/output.txt"
exit $status
