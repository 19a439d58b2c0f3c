#!/bin/bash
# What a firmware engineer puts into the recorder's image: the install of the update
# tool built for the recorder's CPU (armhf, cmake/armhf.cmake), optimised and stripped,
# exactly as a firmware build takes it (cmake --install, component runtime, prefix /usr,
# DESTDIR). Prints each installed file with its size and, for programs, the shared
# libraries they need (they must be in the image too).
#
#   bash tools/recorder_artefact.sh [OUTDIR]      (default build/recorder)
#
# Leaves the staged root in OUTDIR/root (the tool: OUTDIR/root/usr/bin/update). Needs
# the cross compilers and the armhf -dev packages (.ci/packages.d/cross.txt).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build/recorder}
build=$out/build
root=$out/root
mkdir -p "$out"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/armhf.cmake" -DUPDATE_TESTS=OFF -DUPDATE_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 >"$out/build.log" 2>&1 || { tail -n 40 "$out/build.log"; exit 1; }
rm -rf "$root"
DESTDIR=$root cmake --install "$build" --component runtime --strip >"$out/install.log"
echo "staged install: $root"
while IFS= read -r f; do
  echo "  /$f  $(stat -c %s "$root/$f") bytes"
  LC_ALL=C readelf -h "$root/$f" >/dev/null 2>&1 || continue
  echo "    $(file -b "$root/$f" | cut -d, -f1-3)"
  echo "    shared libraries it needs:"
  LC_ALL=C readelf -d "$root/$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/      \1/p'
  echo "    interpreter: $(LC_ALL=C readelf -l "$root/$f" | sed -n 's/.*interpreter: \(.*\)]/\1/p')"
done < <(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
