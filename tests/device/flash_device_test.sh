#!/bin/bash
# The flash applets and the flash write dispatcher on the emulated recorder's real MTD
# drivers: nandsim partitions with bad blocks, mtdram (NOR-like), and the RAM devices
# of tests/device/mtd_testdev (no bad-block support, typed NAND and NOR). One boot runs
# the scenarios of tests/device/flash/ in order; tests/device/flash_lib.sh holds their
# shared helpers (in the guest: /emu/data/flash_lib.sh).
#
# Bad blocks (absolute nandsim erase blocks): 333 = mtd5 (program) block 1; 828 and 830
# = mtd7 blocks 0 and 2.
#
# Needs UPDATE_BIN, PROBE_DIR, BUILD_DIR, SOURCE_DIR (set by CTest). Exit status: 0 when
# every scenario passed, 1 on a failure, 77 when the device cannot run here.
set -euo pipefail
: "${UPDATE_BIN:?}" "${PROBE_DIR:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
here=$SOURCE_DIR/tests/device
if [ "$(id -u)" != 0 ]; then echo "device tests need root; skipped"; exit 77; fi

work=$BUILD_DIR/device-out/flash_device
rm -rf "$work"
mkdir -p "$work/data" "$work/module"

# The test MTD module, against the headers of the emulated kernel (as the board module),
# for the CPU the tool was built for.
. "$SOURCE_DIR/emulator/arch.sh"
arch=$(emu_arch_of "$UPDATE_BIN")
emu_arch_setup "$arch" || { echo "kernel headers for $arch missing; skipped"; exit 77; }
cp "$here/mtd_testdev/Kbuild" "$here/mtd_testdev/mtd_testdev.c" "$work/module/"
emu_make_module "$work/module" >"$work/module/build.log" 2>&1 ||
  { cat "$work/module/build.log"; exit 1; }
cp "$work/module/mtd_testdev.ko" "$work/data/"
cp "$PROBE_DIR/sandbox_flash_probe" "$work/data/flash_probe"
cp "$here/flash_lib.sh" "$work/data/flash_lib.sh"

exec "$SOURCE_DIR/emulator/run-scenarios.sh" --build "$BUILD_DIR" --data "$work/data" \
  --badblocks 333,828,830 --timeout 240 "$work/run" "$here"/flash/[0-9]*.sh
