#!/bin/sh
# The boot environment refresh is all or nothing, and comes after the boot loader entry
# is known. With an environment near full (room for the three short values, not for the
# boot arguments) nothing is stored, "failed to update envcrc bakenvcrc." is printed and
# the run fails with no success line, verify-only or installing; the boot loader stays
# as it was. A boot loader run over a package without entry 0 fails on that before the
# refresh, which would otherwise be stored here.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
VOL=/dev/ubi0_1
LEB=$(cat /sys/class/ubi/ubi0_1/usable_eb_size)
BYTES=$(cat /sys/class/ubi/ubi0_1/data_bytes)
cat $VOL > /tmp/mpool.start
# put_env IMAGE: the image as both copies of the environment volume.
put_env() {
  cp /tmp/mpool.start /tmp/mpool
  dd if="$1" of=/tmp/mpool bs=$LEB seek=$((BYTES / LEB - 2)) conv=notrunc 2>/dev/null
  dd if="$1" of=/tmp/mpool bs=$LEB seek=$((BYTES / LEB - 1)) conv=notrunc 2>/dev/null
  /usr/lib/mtd-utils/ubiupdatevol $VOL /tmp/mpool || emu_bad "environment written"
}
put_env "$EMU_DATA/envfull.bin"
emu_env_dump /tmp/full
emu_eq "fixture: near-full environment reads back" console=ttyS0,115200 "$(emu_env_get /tmp/full.primary bootargs)"

# name|arguments|status
while IFS='|' read -r name args status; do
  update -local "$EMU_DATA/envpkg" $args > /tmp/out 2>&1
  emu_eq "$name: status" $status $?
  cat /tmp/out
  emu_contains "$name: failure line" /tmp/out "failed to update envcrc bakenvcrc."
  emu_lacks "$name: no envcrc success line" /tmp/out "success to update envcrc"
  emu_lacks "$name: no component success line" /tmp/out "update uboot success!"
  emu_lacks "$name: no update success line" /tmp/out "Update success"
  emu_lacks "$name: boot loader not written" /tmp/out "loading Romboot.bin"
  emu_env_dump /tmp/env1
  emu_eq "$name: primary copy unchanged" "$(md5sum < /tmp/full.primary)" "$(md5sum < /tmp/env1.primary)"
  emu_eq "$name: backup copy unchanged" "$(md5sum < /tmp/full.backup)" "$(md5sum < /tmp/env1.backup)"
  emu_eq "$name: memory size still old" 0x9000000 "$(emu_env_get /tmp/env1.primary E_LX_MEM_LEN)"
done <<'CASES'
near full, verify-only|uboot -check|255
near full, installing|uboot -wait|255
CASES
emu_unchanged mtd1

# The factory environment (room enough, old memory layout): a package without entry 0
# fails before the refresh.
put_env /emu/env.bin
emu_env_dump /tmp/env0
while IFS='|' read -r name args; do
  update -local "$EMU_DATA/noboot" $args > /tmp/out 2>&1
  emu_eq "$name: status" 255 $?
  cat /tmp/out
  emu_contains "$name: entry 0 named" /tmp/out "sub image 0 is not in the package (length 0)"
  emu_lacks "$name: no refresh" /tmp/out "update envcrc bakenvcrc"
  emu_lacks "$name: environment not touched" /tmp/out "the get env name"
  emu_env_dump /tmp/env1
  emu_eq "$name: primary copy unchanged" "$(md5sum < /tmp/env0.primary)" "$(md5sum < /tmp/env1.primary)"
  emu_eq "$name: backup copy unchanged" "$(md5sum < /tmp/env0.backup)" "$(md5sum < /tmp/env1.backup)"
done <<'CASES'
no entry 0, verify-only|uboot -check
no entry 0, installing|uboot -wait
CASES
emu_unchanged mtd1
/usr/lib/mtd-utils/ubiupdatevol $VOL /tmp/mpool.start || emu_bad "environment restored"
emu_unchanged ubi0_1
emu_done
