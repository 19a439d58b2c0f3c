#!/bin/sh
# The checksum is tested before the boot environment is refreshed: a package with one
# flipped payload byte leaves both environment copies (and the boot loader) as they were,
# in a verify-only and in an installing run. A sound package still refreshes them in a
# verify-only run, and says so only because both copies were written.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
E=$EMU_DATA/envpkg
mkdir -p /tmp/envbad
cp $E/Program.bin /tmp/envbad/Program.bin
printf 'X' | dd of=/tmp/envbad/Program.bin bs=1 seek=5000 conv=notrunc 2>/dev/null
emu_env_dump /tmp/env0

# name|arguments|status
while IFS='|' read -r name args status; do
  update -local /tmp/envbad $args > /tmp/out 2>&1
  emu_eq "$name: status" $status $?
  cat /tmp/out
  emu_contains "$name: checksum refused" /tmp/out "update check crc failed."
  emu_lacks "$name: no refresh" /tmp/out "update envcrc bakenvcrc"
  emu_env_dump /tmp/env1
  emu_eq "$name: primary copy unchanged" "$(md5sum < /tmp/env0.primary)" "$(md5sum < /tmp/env1.primary)"
  emu_eq "$name: backup copy unchanged" "$(md5sum < /tmp/env0.backup)" "$(md5sum < /tmp/env1.backup)"
done <<'CASES'
flipped byte, verify-only|uboot -check|252
flipped byte, installing|uboot -wait|252
CASES
emu_unchanged ubi0_1
emu_unchanged mtd1

update -local $E uboot -check > /tmp/out 2>&1
emu_eq "sound package, verify-only: status" 0 $?
cat /tmp/out
emu_contains "sound package: success line" /tmp/out "success to update envcrc bakenvcrc."
emu_env_dump /tmp/env2
emu_eq "sound package: primary copy refreshed" 0xA400000 "$(emu_env_get /tmp/env2.primary E_LX_MEM_LEN)"
emu_eq "sound package: backup copy refreshed" 0xA400000 "$(emu_env_get /tmp/env2.backup E_LX_MEM_LEN)"
emu_unchanged mtd1
emu_done
