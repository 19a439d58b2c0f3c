# The boot environment at the product's own paths, on a staged kernel: a fake sysfs
# (tmpfs over /sys) with one UBI device and the volume "MPOOL", the kernel command line
# bound over /proc/cmdline, the volume node in /dev/shm as a plain file (blocks change
# without UBI: probe option --plain). The boot loader's tools check the images:
# mkenvimage builds the environments the store loads, fw_printenv reads what it stores.
source "$SANDBOX_LIB"
sb_writers
P="$PROBE_DIR/sandbox_env_probe"
LEB=131072
VOL=/dev/shm/ubi0_0
PRIMARY=$((6 * LEB))
BACKUP=$((7 * LEB))

# ---- staged kernel files
mount -t tmpfs fake-sys /sys
dev=/sys/devices/virtual/ubi/ubi0
mkdir -p $dev/ubi0_0 $dev/ubi0_1 /sys/class/ubi
printf '2\n' >$dev/volumes_count
printf '%s\n' $LEB >$dev/eraseblock_size
printf '1000\n' >$dev/total_eraseblocks
printf '2048\n' >$dev/min_io_size
printf '3\n' >$dev/mtd_num
for v in 0 1; do
  printf '%s\n' $LEB >$dev/ubi0_$v/usable_eb_size
  printf '8\n' >$dev/ubi0_$v/reserved_ebs
  printf '%s\n' $((8 * LEB)) >$dev/ubi0_$v/data_bytes
  printf '249:%s\n' $((v + 1)) >$dev/ubi0_$v/dev
  ln -s ../../devices/virtual/ubi/ubi0/ubi0_$v /sys/class/ubi/ubi0_$v
done
printf 'MPOOL\n' >$dev/ubi0_0/name
printf 'OTHER\n' >$dev/ubi0_1/name
ln -s ../../devices/virtual/ubi/ubi0 /sys/class/ubi/ubi0
printf 'console=ttyS0,115200 ENV=NAND quiet\n' >/tmp/cmdline
mount --bind /tmp/cmdline /proc/cmdline

# ubiattach stand-in: records its arguments.
mkdir -p /tmp/bin /var/lock
printf '#!/bin/sh\necho "$*" >>/tmp/ubiattach.log\n' >/tmp/bin/ubiattach
chmod +x /tmp/bin/ubiattach
export PATH=/tmp/bin:$PATH

# fw_printenv on one copy of the volume (offset given), through its own config file.
printenv_copy() {
  dd if=$VOL of=/tmp/copy.bin bs=65536 skip=$(($1 / 65536)) count=1 2>/dev/null
  printf '/tmp/copy.bin 0x0 0x10000\n' >/tmp/fw_env.config
  shift
  fw_printenv -c /tmp/fw_env.config "$@" 2>&1
}
# fw_printenv lists variables by name; the store's own order (a set moves the variable
# to the end) comes from the raw copy read last by printenv_copy.
raw_names() { tail -c +5 /tmp/copy.bin | tr '\0' '\n' | sed '/^$/,$d' | cut -d= -f1 | tr '\n' ' '; }
# A fresh volume (erased flash) with both copies built by mkenvimage from /tmp/env.txt.
fresh_volume() {
  rm -f $VOL
  head -c $((8 * LEB)) /dev/zero | tr '\0' '\377' >$VOL
  mkenvimage -s 65536 -o /tmp/env.img /tmp/env.txt
  dd if=/tmp/env.img of=$VOL bs=$LEB seek=6 conv=notrunc 2>/dev/null
  dd if=/tmp/env.img of=$VOL bs=$LEB seek=7 conv=notrunc 2>/dev/null
}

# ---- storage kinds from the command line
for row in "ENV=NAND|kind 1 facade 1" "ENV=EMMC|kind 2 facade 2" "ENV=SERIAL|kind 0 facade 0" \
    "ENV=NANDX root=ubi0|kind 1 facade 1" "ENV=FOO|kind 3 facade 3" "quiet|kind 2 facade 3"; do
  printf 'console=ttyS0,115200 %s\n' "${row%%|*}" >/tmp/cmdline
  sb_run "$P" kind
  sb_contains "storage kind of '${row%%|*}'" "${row#*|}" "$SB_OUT"
done
printf 'console=ttyS0,115200 ENV=NAND quiet\n' >/tmp/cmdline

# ---- scan: missing nodes are made with the numbers from sysfs, existing ones kept
printf 'not a device' >$VOL
sb_run "$P" scan
sb_contains "scan reads the device" "ubi0 present=1 volumes=2 eb=$LEB total=$((1000 * LEB)) minio=2048 mtd=3" "$SB_OUT"
sb_contains "scan reads MPOOL" "ubi0_0 name=MPOOL data=$((8 * LEB)) leb=$LEB ebs=8" "$SB_OUT"
# (major and minor in hexadecimal: 249 is f9)
sb_eq "node made for the other volume" "character special file f9:2" "$(stat -c '%F %t:%T' /dev/shm/ubi0_1)"
sb_eq "existing node left alone" "not a device" "$(cat $VOL)"

# ---- interoperability: mkenvimage image loaded, stored image read by fw_printenv
long=$(head -c 5000 /dev/zero | tr '\0' 'L')
printf 'bootdelay=1\nbootargs=console=ttyS0 old\nbootcmd=run boot\nlongvar=%s\n' "$long" >/tmp/env.txt
fresh_volume
sb_run "$P" --plain get bootargs
sb_eq "mkenvimage image loads" "console=ttyS0 old" "$(printf '%s' "$SB_OUT" | tail -n 1)"
sb_run "$P" --plain set bootcmd "run newboot; echo 'quoted' \$x"
sb_contains "set prints the old value" "the get env name:run boot" "$SB_OUT"
sb_contains "set prints the new value" "the set env name:run newboot; echo 'quoted' \$x" "$SB_OUT"
for copy in $PRIMARY $BACKUP; do
  out=$(printenv_copy $copy)
  sb_eq "fw_printenv reads copy at $copy" "bootargs=console=ttyS0 old
bootcmd=run newboot; echo 'quoted' \$x
bootdelay=1
longvar=$long" "$out"
  sb_eq "order in copy at $copy" "bootdelay bootargs longvar bootcmd " "$(raw_names)"
done
sb_eq "the rest of the volume is untouched" "$(head -c $((6 * LEB)) /dev/zero | tr '\0' '\377' | md5sum)" \
  "$(head -c $((6 * LEB)) $VOL | md5sum)"

# ---- a primary with a bad checksum: the load fails and nothing is stored
fresh_volume
printf 'X' | dd of=$VOL bs=1 seek=$((PRIMARY + 10)) conv=notrunc 2>/dev/null
before=$(md5sum <$VOL)
sb_run "$P" --plain set bootargs new
sb_contains "bad primary: load fails" "error load flash _MW_VO_InitFlash,line=160" "$SB_OUT"
sb_contains "bad primary: later calls need initialisation" "Need To Init Flash First" "$SB_OUT"
sb_eq "bad primary: volume unchanged" "$before" "$(md5sum <$VOL)"

# ---- refresh: which layout each version pair writes, read back by fw_printenv
M_TAIL="BOOTLOGO_IN_MBOOT ENV_VAR_OFFSET=0x1B2000 ENV_VAR_SIZE=0x10000 ENV=NAND SECURITY=OFF BOOTTIME_SBOOT=0 BOOTTIME_UBOOT=0 boot_info.mode=normal boot_info.brand=09"
E_TAIL="BOOTLOGO_IN_MBOOT ENV_VAR_SIZE=0x10000 ENV=NAND SECURITY=OFF BOOTTIME_SBOOT=0 BOOTTIME_UBOOT=0 boot_info.mode=normal boot_info.brand=09 ENV_VAR_OFFSET=0x2C9000"
# inner|public|E_LX_MEM_LEN|E_EMAC_MEM_ADR|bootargs LX_MEM|text|message
rows=(
  "GNVRV300R004B01|V4.06.05|0x9E00000|0xA000000|0x9E00000|M|refresh env..."
  "GNVRV300R004B01|V4.06.04|0xA000000|0xA200000|0xA000000|M|refresh env..."
  "GNVRV300R004B01|V4.03.16|0xA500000|0xA700000|0xA500000|E|refresh env..."
  "GNVRV300R004B01|V4.03.15|0xA400000|0xA600000|0xA800000|E|"
  "ENVRV300R002B16|V4.02.01|0xA500000|0xA700000|0xA500000|M|"
  "ENVRV300R002B16|V4.01.09|||||"
  "ENVRV300R002B06|V4.09.09|||||"
)
printf 'bootdelay=1\nbootargs=old\nMS_MEM=old\n' >/tmp/env.txt
for row in "${rows[@]}"; do
  IFS='|' read -r inner pub lx emac boot text message <<<"$row"
  name="refresh $inner $pub"
  fresh_volume
  before=$(md5sum <$VOL)
  rm -f /tmp/ubiattach.log /var/log/update.log
  sb_run "$P" --plain refresh "$inner" "$pub"
  sb_contains "$name: result 1" "result 1" "$SB_OUT"
  if [ -z "$lx" ]; then
    sb_eq "$name: nothing written" "$before" "$(md5sum <$VOL)"
    sb_eq "$name: no ubiattach" "no" "$([ -f /tmp/ubiattach.log ] && echo yes || echo no)"
    continue
  fi
  sb_eq "$name: ubiattach" "/dev/ubi_ctrl -m 9 -d 2" "$(cat /tmp/ubiattach.log)"
  if [ -n "$message" ]; then sb_contains "$name: message" "$message" "$SB_OUT"; else
    sb_lacks "$name: no console message" "refresh env..." "$SB_OUT"; fi
  if [ "$inner" = ENVRV300R002B16 ]; then
    sb_contains "$name: logged" "Local need to update env" "$(cat /var/log/update.log)"
  fi
  [ "$text" = M ] && tail_text=$M_TAIL || tail_text=$E_TAIL
  bootargs="console=ttyS0,115200 LX_MEM=$boot EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000 mtdparts=edb64M-nand:768k@3072k(MBOOT),5888k(MBOOTBAK),4096k(UBILD),768K@0xD80000(ENV),2304K@0xE40000(LOGO),8m@0x1080000(CONFIG),17m@0x1880000(KL),64512k@0x2980000(PROGRAM),768k@0x6880000(BACKENV),10m@0x6940000(TVCONFIG),768k@0x7340000(CUSTOM),12m@0x7400000(ACTIVEX) resolution=DACOUT_1080P_60 $tail_text"
  sb_eq "$name: bootargs has 538 characters" 538 "${#bootargs}"
  for copy in $PRIMARY $BACKUP; do
    sb_eq "$name: copy at $copy" "E_EMAC_MEM_ADR=$emac
E_LX_MEM_LEN=$lx
MS_MEM=LX_MEM=$lx EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000
bootargs=$bootargs
bootdelay=1" "$(printenv_copy $copy)"
    sb_eq "$name: order in copy at $copy" "bootdelay E_LX_MEM_LEN MS_MEM E_EMAC_MEM_ADR bootargs " "$(raw_names)"
  done
done

# ---- interrupted stores: each copy old or new, never broken
printf 'bootargs=old\n' >/tmp/env.txt
for row in "1|bootargs=old|bootargs=old" "2|bootargs=new|bootargs=old"; do
  IFS='|' read -r at primary backup <<<"$row"
  fresh_volume
  sb_run "$P" --plain stop-at "$at" before bootargs new
  sb_eq "killed before block change $at: exit by SIGKILL" 137 "$SB_RC"
  sb_eq "killed before block change $at: primary" "$primary" "$(printenv_copy $PRIMARY)"
  sb_eq "killed before block change $at: backup" "$backup" "$(printenv_copy $BACKUP)"
done

# ---- nvram driver
rm -f /dev/hal_nvram
sb_run "$P" nvram sync_mmap 1
sb_eq "no nvram device" "open /dev/hal_nvram failed in SetEnvToFlash at line 245
result -1" "$SB_OUT"
mknod /dev/hal_nvram c 1 3
sb_run "$P" nvram sync_mmap 1
sb_eq "a device that refuses the request" "Failed to set nvram value(1) of sync_mmap, errno(Inappropriate ioctl for device)
result -1" "$SB_OUT"
rm -f /dev/hal_nvram

# ---- the real binary on this volume: a boot loader run whose package (major version
# 04) makes the refresh due. A checksum that fails ends the run before the environment
# is touched: no envcrc line, no attach, both copies as they were. A sound package gets
# to the refresh, which cannot store here (a plain file takes no UBI block change):
# nothing is stored and the run fails, without a success line.
copy_sum() { dd if=$VOL bs=65536 skip=$(($1 / 65536)) count=1 2>/dev/null | md5sum; }
printf 'PUB:B3203P01\nINN:IB3203P01\n' >/.version
head -c 5000 /dev/urandom >/tmp/boot.img
mkdir -p /tmp/envpkg /tmp/envbad
"$BUILD_DIR/tools/mkpkg" build -o /tmp/envpkg/Program.bin --inner IB3204P10 --public B3204P10 --board Unknown \
  --image 0:/tmp/boot.img >/dev/null
cp /tmp/envpkg/Program.bin /tmp/envbad/
sb_flip_byte /tmp/envbad/Program.bin 6000
printf 'bootargs=old\nE_LX_MEM_LEN=0x9000000\n' >/tmp/env.txt
printf 'y\r' >/tmp/yes  # the installing run asks before a boot loader update
# name|package|arguments|status|what the run prints
while IFS='|' read -r name dir args status printed; do
  fresh_volume
  primary=$(copy_sum $PRIMARY) backup=$(copy_sum $BACKUP)
  rm -f /tmp/ubiattach.log /var/log/update.log
  # shellcheck disable=SC2086
  sb_run "$UPDATE_BIN" -local $dir $args </tmp/yes
  sb_eq "$name: exit status" "$status" "$SB_RC"
  sb_contains "$name: message" "$printed" "$SB_OUT"
  sb_lacks "$name: no success line" "success to update envcrc" "$SB_OUT$(cat /var/log/update.log)"
  sb_eq "$name: primary copy as it was" "$primary" "$(copy_sum $PRIMARY)"
  sb_eq "$name: backup copy as it was" "$backup" "$(copy_sum $BACKUP)"
  if [ "$status" = 252 ]; then
    sb_lacks "$name: no envcrc line" "envcrc" "$SB_OUT$(cat /var/log/update.log)"
    sb_lacks "$name: environment not read" "the get env name" "$SB_OUT"
    sb_eq "$name: no attach" no "$([ -f /tmp/ubiattach.log ] && echo yes || echo no)"
  else
    sb_contains "$name: refresh tried" "the get env name:old" "$SB_OUT"
    sb_contains "$name: the run fails" "load or update failed!err:-1" "$SB_OUT"
  fi
done <<'CASES'
checksum fails, verify-only|/tmp/envbad|uboot -check|252|update check crc failed.
checksum fails, installing|/tmp/envbad|uboot -wait -loop|252|update check crc failed.
sound package, nothing stored|/tmp/envpkg|uboot -check|255|failed to update envcrc bakenvcrc.
CASES

sb_done
