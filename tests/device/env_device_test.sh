#!/bin/bash
# The boot environment on the emulated recorder: one boot per storage kind on the kernel
# command line (ENV=NAND, EMMC, SERIAL, none). Every boot runs env_kind_scenario.sh; the
# NAND boot also runs env_nand_scenario.sh (store, refresh, interrupted stores, nvram)
# on the real UBI volume MPOOL. The environment probe goes to the device as data
# (/emu/data/sandbox_env_probe, its libraries in /emu/data/lib).
#
# Needs UPDATE_BIN, PROBE_DIR, BUILD_DIR, SOURCE_DIR (set by CTest). Exit status: 0 when
# every scenario passed, 1 on a failure, 77 when the device cannot run here.
set -uo pipefail
: "${UPDATE_BIN:?}" "${PROBE_DIR:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
here=$SOURCE_DIR/tests/device
work=$BUILD_DIR/device-out/env_device
rm -rf "$work"
mkdir -p "$work/data/lib"
cp "$PROBE_DIR/sandbox_env_probe" "$work/data/"
. "$SOURCE_DIR/emulator/arch.sh"
emu_arch_setup "$(emu_arch_of "$UPDATE_BIN")" >/dev/null || exit 77
while read -r lib guest; do cp -L "$lib" "$work/data/lib/$(basename "$guest")"; done < <(emu_libs "$work/data/sandbox_env_probe")

status=0
# ENV_DEVICE_KINDS narrows the boots (CI's ARM batch boots NAND only: the other kinds'
# logic does not depend on the CPU and runs on x86).
for word in ${ENV_DEVICE_KINDS:-NAND EMMC SERIAL none}; do
  scenarios=("$here/env_kind_scenario.sh")
  [ "$word" = NAND ] && scenarios+=("$here/env_nand_scenario.sh")
  echo "== ENV=$word"
  "$SOURCE_DIR/emulator/run-scenarios.sh" --build "$BUILD_DIR" --data "$work/data" \
    --env "$word" "$work/$word" "${scenarios[@]}"
  rc=$?
  [ $rc -eq 77 ] && exit 77
  [ $rc -ne 0 ] && status=1
done
exit $status
