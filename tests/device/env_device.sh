#!/bin/bash
# Runs boot environment scenarios on the emulated recorder booted with ENV=WORD (NAND,
# EMMC, SERIAL, or none). The environment probe goes to the device as data
# (/emu/data/sandbox_env_probe, its libraries in /emu/data/lib).
#
#   env_device.sh WORD SCENARIO.sh...   (needs UPDATE_BIN, PROBE_DIR, BUILD_DIR, SOURCE_DIR)
set -u
: "${UPDATE_BIN:?}" "${PROBE_DIR:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
word=$1
shift
out=$BUILD_DIR/device-out/env-$word
data=$out-data
rm -rf "$data"
mkdir -p "$data"
cp "$PROBE_DIR/sandbox_env_probe" "$data/"
# Its shared libraries, found through LD_LIBRARY_PATH=/emu/data/lib on the device.
mkdir -p "$data/lib"
for lib in $(ldd "$data/sandbox_env_probe" | grep -o '/[^ ]*'); do cp -L "$lib" "$data/lib/"; done
exec "$SOURCE_DIR/emulator/run-scenarios.sh" --update "$UPDATE_BIN" --data "$data" --env "$word" \
  "$out" "$@"
