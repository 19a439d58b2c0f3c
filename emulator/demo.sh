#!/bin/bash
# The tool's main job, shown on the emulated recorder: installs what is needed, builds
# the update tool and the package tool, builds a sample package (kernel, program,
# tvconfig and web plug-in images of realistic sizes with recognisable data, and the
# tool itself for the hand-over), boots the device, runs a full update over HTTP from a
# server inside the device, shows the progress and the result, and proves that the
# partitions hold the new images.
#
#   sudo bash emulator/demo.sh                (Debian 12, as root; a few minutes)
#   sudo bash emulator/demo.sh --arch armhf   the same on the recorder's own CPU (32-bit
#                                             ARM, qemu-system-arm; the tool cross-built)
#
# Exit status 0 when the update succeeded and every partition holds its new image.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cd "$src"
step() { echo; echo "### $*"; }
arch=amd64
if [ "${1:-}" = --arch ]; then arch=$2; shift 2; fi
case $arch in amd64 | armhf) ;; *) echo "demo.sh: --arch amd64 or armhf" >&2; exit 2 ;; esac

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
  grep -q ':armhf' <<<"${missing[*]}" && dpkg --add-architecture armhf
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
mkpkg=$(find "$build" -maxdepth 2 -type f -name mkpkg -perm -u+x | head -n 1)
update_build=$build
if [ "$arch" = armhf ]; then
  # The device's tool, cross-built; the package tool stays the host's.
  cmake -S . -B "$build-armhf" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake -DUPDATE_TESTS=OFF -DUPDATE_BENCH=OFF >/dev/null
  if ! cmake --build "$build-armhf" -j 2 --target update > "$build/demo-build-armhf.log" 2>&1; then
    tail -n 40 "$build/demo-build-armhf.log"
    echo "demo.sh: the armhf build failed" >&2
    exit 1
  fi
  update_build=$build-armhf
fi
update=$update_build/update
ls -l "$update" ${mkpkg:+"$mkpkg"}

step "3. Sample package: images with recognisable data"
work=$src/emulator/out/demo-$arch
rm -rf "$work"
mkdir -p "$work/data"
if [ -z "$mkpkg" ]; then
  echo "demo.sh: the package tool (mkpkg) is not part of this tree yet: no package, no update" >&2
  echo "DEMO RESULT: NOT RUN (package tool missing)"
  exit 1
fi
emulator/demo/make_package.sh "$work" "$update" "$mkpkg"
ls -l "$work"/*.img "$work/data/Program.bin"
"$mkpkg" inspect "$work/data/Program.bin" || true

step "4. Boot the emulated recorder and update it (device console follows)"
set +e
emulator/run-scenarios.sh --arch "$arch" --live --no-checksums --build "$update_build" --data "$work/data" --timeout 240 \
  "$work/run" emulator/demo/device_update.sh
rc=$?
set -e
echo
echo "results: $work/run/results (console, update.log, status files, checksums)"
exit $rc
