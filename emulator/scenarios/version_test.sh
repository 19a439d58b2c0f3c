#!/bin/sh
# The device itself: board files from the board module, the flash layout, the UBI
# volumes, the boot environment in both copies, and the version report of the tool.
. /emu/lib.sh

update -version > /tmp/version.out 2>&1
emu_eq "update -version exit status" 0 $?
cat /tmp/version.out
emu_contains "board type from /proc/board_type" /tmp/version.out "Board type: $(cat /proc/board_type)"
emu_contains "boot loader revision from /proc/uboot_rev" /tmp/version.out "Uboot version: $(cat /proc/uboot_rev)"
emu_contains "public version from /.version" /tmp/version.out "Current version: A0103P01"

# Flash layout: 10 NAND partitions, mtd9 carries UBI with tvconfig (ubi0_0) and MPOOL.
emu_eq "NAND partitions" 10 "$(grep -c 'NAND simulator' /proc/mtd)"
emu_eq "mtd5 (program) size" 0x03200000 "0x$(awk '$1 == "mtd5:" { print $2 }' /proc/mtd)"
emu_eq "UBI on mtd9" 9 "$(cat /sys/class/ubi/ubi0/mtd_num)"
emu_eq "ubi0_0 name" tvconfig "$(cat /sys/class/ubi/ubi0_0/name)"
emu_eq "ubi0_1 name" MPOOL "$(cat /sys/class/ubi/ubi0_1/name)"
emu_eq "storage kind on the command line" NAND "$(sed -n 's/.*ENV=\([A-Z]*\).*/\1/p' /proc/cmdline)"

# The boot environment, read back from the last two LEBs of MPOOL.
emu_env_dump /tmp/env
emu_eq "primary copy E_LX_MEM_LEN" 0x9000000 "$(emu_env_get /tmp/env.primary E_LX_MEM_LEN)"
emu_eq "backup copy E_LX_MEM_LEN" 0x9000000 "$(emu_env_get /tmp/env.backup E_LX_MEM_LEN)"
emu_contains "nvram listing" /proc/nvram "MAC_ADDRESS:00:11:22:33:44:55"

# The second UBI attach that the tool runs finds mtd9 attached already.
ubiattach /dev/ubi_ctrl -m 9 -d 2 > /tmp/attach.out 2>&1
rc=$?; [ "$rc" -ne 0 ] && emu_ok "second attach of mtd9 refused (status $rc)" || emu_bad "second attach of mtd9 succeeded"
cat /tmp/attach.out
emu_done
