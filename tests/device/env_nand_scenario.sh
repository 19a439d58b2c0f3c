#!/bin/sh
# The boot environment on real UBI: MPOOL (ubi0_1) on nandsim, both copies at the starts
# of its last two logical erase blocks. Load, get, set and store through the probe; a bad
# primary; the layout refresh for each version row; interrupted stores; the nvram driver.
. /emu/lib.sh
P="env LD_LIBRARY_PATH=/emu/data/lib /emu/data/sandbox_env_probe"
VOL=/dev/ubi0_1
UPD=/usr/lib/mtd-utils/ubiupdatevol
LEB=$(cat /sys/class/ubi/ubi0_1/usable_eb_size)
LEBS=$(cat /sys/class/ubi/ubi0_1/reserved_ebs)
cat $VOL > /tmp/mpool.factory
restore() { $UPD $VOL /tmp/mpool.factory || emu_bad "restore of MPOOL"; }
# dump: reads both copies of the volume now; value COPY NAME: a variable of the last dump
# ("BAD" when the copy's checksum is wrong or the name absent)
dump() { emu_env_dump /tmp/env || emu_bad "dump of the environment"; }
value() { emu_env_get /tmp/env.$1 "$2" || echo BAD; }
head_sum() { head -c $((LEB * (LEBS - 2))) "$1" | md5sum | cut -d' ' -f1; }
dump
factory_bootargs=$(value primary bootargs)

# ---- load and get; the volume node made from sysfs
out=$($P get bootargs)
emu_eq "get bootargs" "$factory_bootargs" "$(echo "$out" | tail -n 1)"
dev=$(cat /sys/class/ubi/ubi0_1/dev)
emu_eq "node made with the numbers of sysfs" "$(printf '%x:%x' "${dev%%:*}" "${dev##*:}")" \
  "$(stat -c '%t:%T' /dev/shm/ubi0_1)"

# ---- set and store both copies
$P set E_LX_MEM_LEN 0x1234 > /tmp/set.out 2>&1
cat /tmp/set.out
emu_contains "set shows the old value" /tmp/set.out "the get env name:0x9000000"
emu_contains "set shows the new value" /tmp/set.out "the set env name:0x1234"
dump
for copy in primary backup; do
  emu_eq "$copy copy holds the new value" 0x1234 "$(value $copy E_LX_MEM_LEN)"
  emu_eq "$copy copy keeps the others" "$factory_bootargs" "$(value $copy bootargs)"
done
emu_eq "blocks before the copies untouched" "$(head_sum /tmp/mpool.factory)" "$(head_sum $VOL)"

# ---- a primary with a bad checksum: load fails, nothing stored
cp /tmp/mpool.factory /tmp/mpool.bad
printf 'X' | dd of=/tmp/mpool.bad bs=1 seek=$((LEB * (LEBS - 2) + 10)) conv=notrunc 2>/dev/null
$UPD $VOL /tmp/mpool.bad
before=$(md5sum < $VOL)
$P set bootargs new > /tmp/set.out 2>&1
cat /tmp/set.out
emu_contains "bad primary: load fails" /tmp/set.out "error load flash _MW_VO_InitFlash,line=160"
emu_contains "bad primary: no initialisation" /tmp/set.out "Need To Init Flash First"
emu_eq "bad primary: volume unchanged" "$before" "$(md5sum < $VOL)"
dump
emu_eq "bad primary: backup still good" "$factory_bootargs" "$(value backup bootargs)"

# ---- refresh: each version row, read back from the volume
M_TAIL="BOOTLOGO_IN_MBOOT ENV_VAR_OFFSET=0x1B2000 ENV_VAR_SIZE=0x10000 ENV=NAND SECURITY=OFF BOOTTIME_SBOOT=0 BOOTTIME_UBOOT=0 boot_info.mode=normal boot_info.brand=09"
E_TAIL="BOOTLOGO_IN_MBOOT ENV_VAR_SIZE=0x10000 ENV=NAND SECURITY=OFF BOOTTIME_SBOOT=0 BOOTTIME_UBOOT=0 boot_info.mode=normal boot_info.brand=09 ENV_VAR_OFFSET=0x2C9000"
while IFS='|' read -r inner pub lx emac boot text; do
  [ -n "$inner" ] || continue
  restore
  before=$(md5sum < $VOL)
  $P refresh "$inner" "$pub" > /tmp/refresh.out 2>&1
  name="refresh $inner $pub"
  emu_contains "$name: result" /tmp/refresh.out "result 1"
  if [ -z "$lx" ]; then
    emu_eq "$name: nothing written" "$before" "$(md5sum < $VOL)"
    continue
  fi
  [ "$text" = M ] && tail_text=$M_TAIL || tail_text=$E_TAIL
  bootargs="console=ttyS0,115200 LX_MEM=$boot EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000 mtdparts=edb64M-nand:768k@3072k(MBOOT),5888k(MBOOTBAK),4096k(UBILD),768K@0xD80000(ENV),2304K@0xE40000(LOGO),8m@0x1080000(CONFIG),17m@0x1880000(KL),64512k@0x2980000(PROGRAM),768k@0x6880000(BACKENV),10m@0x6940000(TVCONFIG),768k@0x7340000(CUSTOM),12m@0x7400000(ACTIVEX) resolution=DACOUT_1080P_60 $tail_text"
  emu_eq "$name: bootargs text has 538 characters" 538 "${#bootargs}"
  dump
  for copy in primary backup; do
    emu_eq "$name: $copy E_LX_MEM_LEN" "$lx" "$(value $copy E_LX_MEM_LEN)"
    emu_eq "$name: $copy E_EMAC_MEM_ADR" "$emac" "$(value $copy E_EMAC_MEM_ADR)"
    emu_eq "$name: $copy MS_MEM" "LX_MEM=$lx EMAC_MEM=0x100000 GMAC_MEM=0x20100000,0x100000" "$(value $copy MS_MEM)"
    emu_eq "$name: $copy bootargs" "$bootargs" "$(value $copy bootargs)"
    emu_eq "$name: $copy bootcmd kept" "nand read.e 0x20200000 KL 0x1100000; bootm 0x20200000" "$(value $copy bootcmd)"
  done
done <<'ROWS'
GNVRV300R004B01|V4.06.05|0x9E00000|0xA000000|0x9E00000|M
GNVRV300R004B01|V4.06.04|0xA000000|0xA200000|0xA000000|M
GNVRV300R004B01|V4.03.16|0xA500000|0xA700000|0xA500000|E
GNVRV300R004B01|V4.03.15|0xA400000|0xA600000|0xA800000|E
ENVRV300R002B16|V4.02.01|0xA500000|0xA700000|0xA500000|M
ENVRV300R002B16|V4.01.09||||
ENVRV300R002B06|V4.09.09||||
ROWS

# ---- interrupted stores: the process killed before a block change (between the copies
# when at 2) or in the middle of one; each copy stays whole, old or new.
while IFS='|' read -r at when primary backup; do
  [ -n "$at" ] || continue
  restore
  $P stop-at "$at" "$when" E_LX_MEM_LEN 0xBAD > /tmp/stop.out 2>&1
  rc=$?
  name="killed $when block change $at"
  emu_eq "$name: by SIGKILL" 137 "$rc"
  dump
  emu_eq "$name: primary" "$primary" "$(value primary E_LX_MEM_LEN)"
  emu_eq "$name: backup" "$backup" "$(value backup E_LX_MEM_LEN)"
done <<'ROWS'
1|before|0x9000000|0x9000000
1|after|0x9000000|0x9000000
2|before|0xBAD|0x9000000
2|after|0xBAD|0x9000000
ROWS
restore

# ---- nvram driver
out=$($P nvram sync_mmap 1)
emu_eq "nvram request accepted" "result 0" "$out"
emu_contains "nvram driver got the record" /proc/hal_nvram_log "sync_mmap=1"
echo 1 > /sys/module/board_emu/parameters/nvram_fail
out=$($P nvram sync_mmap 2)
echo 0 > /sys/module/board_emu/parameters/nvram_fail
emu_eq "nvram request refused" "Failed to set nvram value(2) of sync_mmap, errno(Input/output error)
result -1" "$out"
mv /dev/hal_nvram /dev/hal_nvram.away
out=$($P nvram sync_mmap 3)
mv /dev/hal_nvram.away /dev/hal_nvram
emu_eq "no nvram device" "open /dev/hal_nvram failed in SetEnvToFlash at line 245
result -1" "$out"
emu_done
