#!/bin/bash
# Device test of the tool's main job: the demo's full update over HTTP on the emulated
# recorder, with the package built by mkpkg (see demo/device_update.sh for the checks).
#   full_update_test.sh UPDATE_BIN MKPKG_BIN OUTDIR
# Exit status 0 on success, 1 on failure, 77 when the device cannot run here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
update_bin=$1 mkpkg=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
"$here/make_package.sh" "$out" "$update_bin" "$mkpkg" >/dev/null
exec "$here/../run-scenarios.sh" --no-checksums --update "$update_bin" --data "$out/data" \
  --timeout 300 "$out/run" "$here/device_update.sh"
