#!/bin/bash
# What a firmware engineer copies into the recorder's image: the update tool built for
# the recorder's CPU (armhf, cmake/armhf.cmake), optimised and stripped. Prints its path,
# size and the shared libraries it needs (they must be in the image too).
#
#   bash tools/recorder_artefact.sh [OUTDIR]      (default build/recorder)
#
# Needs the cross compilers and the armhf -dev packages (.ci/packages.d/cross.txt).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build/recorder}
build=$out/build
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/armhf.cmake" -DUPDATE_TESTS=OFF -DUPDATE_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target update >"$out/build.log" 2>&1 || { tail -n 40 "$out/build.log"; exit 1; }
arm-linux-gnueabihf-strip --strip-all -o "$out/update" "$build/update"
echo "artefact: $out/update"
echo "  $(file -b "$out/update" | cut -d, -f1-3)"
echo "  size: $(stat -c %s "$out/update") bytes"
echo "  shared libraries it needs:"
LC_ALL=C readelf -d "$out/update" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/    \1/p'
echo "  interpreter: $(LC_ALL=C readelf -l "$out/update" | sed -n 's/.*interpreter: \(.*\)]/\1/p')"
