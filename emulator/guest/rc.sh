#!/bin/sh
# Boot script of the emulated recorder, run by /init (emu_init). Sets up the board: the
# board firmware module, NAND flash with its partitions and UBI volumes (factory content
# on first use), the services; then runs the scenario batch in /emu/scenarios and writes
# the results as a tar archive to the results disk (/dev/vda). /init powers off after.
#
# Kernel command line options (besides ENV=...):
#   emu.timeout=SECONDS   bound of one scenario (default 120)
#   emu.checksums=0       no checksums of the partitions before and after each scenario
#   emu.badblocks=LIST    nandsim blocks marked bad (absolute erase block numbers)
#   emu.shell=1           an interactive shell on the console instead of the batch
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
. /emu/lib.sh

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=755 tmpfs /var
mkdir -p /var/log /var/run /var/runtime/log /config /Customer /emu/results /emu/state
ip link set lo up 2>/dev/null || ifconfig lo 127.0.0.1 up
hostname nvr-emu

opt() { # opt NAME DEFAULT: value of emu.NAME= on the kernel command line
  v=$(tr ' ' '\n' < /proc/cmdline | sed -n "s/^emu\.$1=//p" | tail -n 1)
  echo "${v:-$2}"
}
TIMEOUT=$(opt timeout 120)
CHECKSUMS=$(opt checksums 1)
BADBLOCKS=$(opt badblocks "")

say() { echo "emu: $*"; }

# --- disks: /dev/vda receives the results
modprobe virtio_pci
modprobe virtio_blk
n=0
while [ ! -b /dev/vda ] && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done

# --- board firmware
modprobe board_emu || say "board module failed to load"

# --- NAND flash: 128 MiB, 128 KiB erase blocks, 2 KiB pages. Partition sizes in erase
# blocks (mtd0 .. mtd8; mtd9, the UBI partition, takes the remaining 175 blocks).
PARTS=24,52,56,64,136,400,96,15,6
modprobe nandsim first_id_byte=0x20 second_id_byte=0xa1 third_id_byte=0x00 \
  fourth_id_byte=0x15 parts=$PARTS ${BADBLOCKS:+badblocks=$BADBLOCKS} ||
  say "nandsim failed to load"
modprobe ubi
# NOR-like /dev/mtd10: mtdram, or our stand-in where the kernel has none (armmp)
modprobe mtdram total_size=1024 erase_size=64 2>/dev/null || modprobe mtd_ramnor 2>/dev/null

FRESH=1

if ! ubiattach /dev/ubi_ctrl -m 9 -d 0 >/dev/null; then
  say "UBI attach of mtd9 failed"
fi
if [ ! -e /sys/class/ubi/ubi0_0 ]; then
  ubimkvol /dev/ubi0 -n 0 -N tvconfig -s 10MiB >/dev/null
  ubimkvol /dev/ubi0 -n 1 -N MPOOL -S 16 >/dev/null
fi

if [ "$FRESH" = 1 ]; then
  # Factory content: recognisable old images, and the boot environment in both copies at
  # the starts of MPOOL's last two logical erase blocks.
  factory() { # factory DEV TEXT SIZE
    yes "$2" | head -c "$3" > /tmp/.factory
    /usr/lib/mtd-utils/nandwrite -q -p "$1" /tmp/.factory || say "factory write of $1 failed"
  }
  factory /dev/mtd1 FACTORY-UBOOT 262144
  factory /dev/mtd4 FACTORY-KERNEL 1048576
  factory /dev/mtd5 FACTORY-PROGRAM 2097152
  factory /dev/mtd6 FACTORY-ACTIVEX 524288
  yes FACTORY-TVCONFIG | head -c 1048576 > /tmp/.factory
  /usr/lib/mtd-utils/ubiupdatevol /dev/ubi0_0 /tmp/.factory
  leb=$(cat /sys/class/ubi/ubi0_1/usable_eb_size)
  lebs=$(cat /sys/class/ubi/ubi0_1/reserved_ebs)
  {
    head -c $((leb * (lebs - 2))) /dev/zero
    for copy in primary backup; do
      cat /emu/env.bin
      head -c $((leb - 65536)) /dev/zero
    done
  } > /tmp/.factory
  /usr/lib/mtd-utils/ubiupdatevol /dev/ubi0_1 /tmp/.factory || say "MPOOL write failed"
  rm -f /tmp/.factory
fi

# --- services
emu_services_start() {
  local svc
  for svc in daemon core boardagent; do
    pidof "$svc" >/dev/null || setsid "/usr/bin/$svc" </dev/null >/dev/null 2>&1 &
  done
}
emu_services_start

say "device ready after $(cut -d' ' -f1 /proc/uptime) s"
if [ "$(opt shell 0)" = 1 ]; then
  setsid cttyhack sh -l
  exit 0
fi

save_results() {
  [ -b /dev/vda ] && tar -cf /dev/vda -C /emu results 2>/dev/null
  sync
}

# --- scenario batch
prev_after=
for scenario in /emu/scenarios/*.sh; do
  [ -f "$scenario" ] || continue
  name=$(basename "$scenario" .sh)
  d=/emu/results/$name
  mkdir -p "$d"
  emu_services_start
  sleep 1
  # The flash is as the previous scenario left it: its closing checksums serve again.
  if [ "$CHECKSUMS" = 0 ]; then
    : > "$d/before.md5"
  elif [ -n "$prev_after" ]; then
    cp "$prev_after" "$d/before.md5"
  else
    t0=$(cut -d. -f1 /proc/uptime)
    emu_checksums > "$d/before.md5"
    say "checksums: $(($(cut -d. -f1 /proc/uptime) - t0)) s"
  fi
  cat /proc/rmc/test > "$d/rmc.before" 2>/dev/null
  say "scenario $name: start"
  (
    cd /tmp
    export EMU_RESULT=$d EMU_BEFORE=$d/before.md5 EMU_DATA=/emu/data
    exec timeout -s KILL "$TIMEOUT" sh "$scenario"
  ) > "$d/output.txt" 2>&1 </dev/null
  status=$?
  echo "$status" > "$d/status"
  # Whatever the scenario left running is stopped before the next one starts.
  emu_kill_leftovers
  if [ "$CHECKSUMS" = 0 ]; then
    : > "$d/after.md5"
  else
    emu_checksums > "$d/after.md5"
    prev_after=$d/after.md5
  fi
  cat /proc/rmc/test > "$d/rmc.after" 2>/dev/null
  cp /proc/hal_nvram_log "$d/hal_nvram.log" 2>/dev/null
  for f in /var/log/update.log /tmp/update_rate.log /tmp/download_stat.log; do
    [ -f "$f" ] && mv "$f" "$d/"
  done
  mkdir -p "$d/state"
  mv /emu/state/* "$d/state/" 2>/dev/null
  say "scenario $name: status $status"
  save_results
done
save_results
say "batch done"
