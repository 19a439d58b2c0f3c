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

# The board file ends its line with a newline: the board is the text before it, and a
# package that lists that board fits, one that lists only others does not (verify-only
# runs: nothing is written).
command -v mkpkg >/dev/null || { echo "mkpkg is not installed in the guest"; exit 1; }
emu_eq "board type file: one line with its newline" "KV820-A2|$(printf '\n' | od -An -tx1)" \
  "$(head -c 8 /proc/board_type)|$(tail -c 1 /proc/board_type | od -An -tx1)"
emu_eq "board type in the version report, without the newline" "Board type: KV820-A2" "$(grep '^Board type:' /tmp/version.out)"
mkdir -p /tmp/board/listed /tmp/board/others
head -c 8192 /dev/urandom > /tmp/board/kernel.img
mkpkg build -o /tmp/board/listed/Program.bin --inner GNVRV300R004B01D0106 --public A0106P05 \
  --board KV810-A1 --board KV820-A2 --image 3:/tmp/board/kernel.img > /dev/null
mkpkg build -o /tmp/board/others/Program.bin --inner GNVRV300R004B01D0106 --public A0106P05 \
  --board KV820-A --board KV820-A2X --image 3:/tmp/board/kernel.img > /dev/null
update -local /tmp/board/listed uImage -check -loop > /tmp/board/listed.out 2>&1
emu_eq "package listing the board: accepted" 0 $?
update -local /tmp/board/others uImage -check -loop > /tmp/board/others.out 2>&1
emu_eq "package listing other boards only: refused" 253 $?
cat /tmp/board/others.out
rm -rf /tmp/board

# Board values are module parameters that scenarios may change.
echo -n KV999-Z9 > /sys/module/board_emu/parameters/board_type
update -version > /tmp/version2.out 2>&1
emu_contains "board type changed at run time" /tmp/version2.out "Board type: KV999-Z9"
echo -n KV820-A2 > /sys/module/board_emu/parameters/board_type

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
