#!/bin/bash
# Runs device scenarios that need the sample update package (demo/make_package.sh):
# builds it into OUTDIR/data, then boots the device with it as /emu/data and with the
# tool installed from BUILD_DIR (run-scenarios.sh --build); the package carries that
# build's tool too.
#   with_package.sh BUILD_DIR MKPKG_BIN OUTDIR [RUNNER OPTIONS...] SCENARIO...
# Exit status: the runner's (0 pass, 1 fail, 77 cannot run here).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$1 mkpkg=$2 out=$3
shift 3
if [ "$(id -u)" != 0 ]; then echo "device tests need root; skipped"; exit 77; fi
rm -rf "$out"
mkdir -p "$out"
"$here/make_package.sh" "$out" "$build_dir/update" "$mkpkg" >/dev/null
opts=()
while [ $# -gt 0 ] && [ "${1#--}" != "$1" ]; do
  case $1 in
    --live|--no-checksums) opts+=("$1"); shift ;;
    *) opts+=("$1" "$2"); shift 2 ;;
  esac
done
exec "$here/../run-scenarios.sh" --build "$build_dir" --data "$out/data" "${opts[@]}" "$out/run" "$@"
