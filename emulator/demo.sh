#!/bin/bash
# The tool's main job, shown on the emulated recorder: installs what is needed, builds
# the update tool and the package tool, builds a sample package (kernel, program,
# tvconfig and web plug-in images of realistic sizes with recognisable data, and the
# tool itself for the hand-over), boots the device, runs a full update over HTTP from a
# server inside the device, shows the progress and the result, and proves that the
# partitions hold the new images.
#
#   sudo bash emulator/demo.sh          (Debian 12, as root; a few minutes)
#
# Exit status 0 when the update succeeded and every partition holds its new image.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cd "$src"
step() { echo; echo "### $*"; }

if [ "$(id -u)" != 0 ]; then
  echo "demo.sh: run as root (it installs packages and boots QEMU)" >&2
  exit 1
fi

step "1. Packages (Debian): what the build and the emulated device need"
packages=$(cat .ci/packages.d/*.txt | sed 's/#.*//' | tr -s ' \n' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "all installed"
fi

step "2. Build: the update tool and the package tool"
build=$src/build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATE_TESTS=OFF -DUPDATE_BENCH=OFF >/dev/null
targets=(update)
if grep -q 'mkpkg' tools/CMakeLists.txt 2>/dev/null || [ -f tools/mkpkg.cc ]; then
  targets+=(mkpkg)
fi
mkdir -p "$build"
if ! cmake --build "$build" -j 2 --target "${targets[@]}" > "$build/demo-build.log" 2>&1; then
  tail -n 40 "$build/demo-build.log"
  echo "demo.sh: the build failed" >&2
  exit 1
fi
ls -l "$build/update" ${build}/tools/mkpkg 2>/dev/null || true
mkpkg=$(find "$build" -maxdepth 2 -type f -name mkpkg -perm -u+x | head -n 1)

step "3. Sample package: images with recognisable data"
work=$src/emulator/out/demo
rm -rf "$work"
mkdir -p "$work/data"
new_pub=A0106P05
new_inn=GNVRV300R004B01D0106
image() { # image FILE TEXT SIZE: SIZE bytes of numbered lines "TEXT line N"
  awk -v t="$2" -v n="$3" 'BEGIN { s = ""; i = 0;
    while (length(s) < n) { s = s sprintf("%s %s line %08d\n", t, "'"$new_pub"'", i++);
      if (length(s) > 65536) { printf "%s", s; n -= length(s); s = "" } }
    printf "%s", substr(s, 1, n) }' > "$1"
}
image "$work/kernel.img" NEW-KERNEL $((3 * 1048576 + 4321))
image "$work/program.img" NEW-PROGRAM $((20 * 1048576 + 1234))
image "$work/tvconfig.img" NEW-TVCONFIG $((4 * 1048576 + 99))
image "$work/web.img" NEW-WEBPLUGIN $((2 * 1048576 + 555))
ls -l "$work"/*.img
if [ -z "$mkpkg" ]; then
  echo "demo.sh: the package tool (mkpkg) is not part of this tree yet: no package, no update" >&2
  echo "DEMO RESULT: NOT RUN (package tool missing)"
  exit 1
fi
"$mkpkg" build -o "$work/data/Program.bin" --inner "$new_inn" --public "$new_pub" \
  --board KV810-A1 --board KV820-A2 \
  --image 3:"$work/kernel.img" --image 4:"$work/program.img" --image 5:"$work/web.img" \
  --image 8:"$build/update":0:update --image 11:"$work/tvconfig.img"
"$mkpkg" inspect "$work/data/Program.bin" || true
{
  echo "kernel /dev/mtd4 $(stat -c %s "$work/kernel.img") $(md5sum < "$work/kernel.img" | cut -d' ' -f1)"
  echo "program /dev/mtd5 $(stat -c %s "$work/program.img") $(md5sum < "$work/program.img" | cut -d' ' -f1)"
  echo "web-plug-in /dev/mtd6 $(stat -c %s "$work/web.img") $(md5sum < "$work/web.img" | cut -d' ' -f1)"
  echo "tvconfig /dev/ubi0_0 $(stat -c %s "$work/tvconfig.img") $(md5sum < "$work/tvconfig.img" | cut -d' ' -f1)"
} > "$work/data/expect.txt"

step "4. Boot the emulated recorder and update it (device console follows)"
set +e
emulator/run-scenarios.sh --live --update "$build/update" --data "$work/data" --timeout 240 \
  "$work/run" emulator/demo/device_update.sh
rc=$?
set -e
echo
echo "results: $work/run/results (console, update.log, status files, checksums)"
exit $rc
