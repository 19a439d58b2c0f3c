#!/bin/bash
# The read-back after a NAND write on the emulated recorder, in one boot: 16 MiB written
# by nandwrite into nandsim's kernel partition (/dev/mtd4), then read back as the tool
# does after every write (build/bench/readback_probe: bad-block queries, the package
# checksum over the bytes, the ECC failure count) against `dd` of the same bytes from
# the MTD device piped into `md5sum` (the device has no cksum), and against `dd` alone
# into /dev/null (the bare read). Each command runs 5 times in a row, 3 times over; the
# best time counts. Prints the times and the ratios ours / reference (goal against dd
# and a checksum: 1.2 or less).
#
#   bench/readback_device_bench.sh [BUILD_DIR]    (default: build; needs root and QEMU)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
[ -x "$build/bench/readback_probe" ] || { echo "build/bench/readback_probe is missing; build first" >&2; exit 1; }
work=$build/bench-out/readback_device
rm -rf "$work"
mkdir -p "$work/data"
cp "$build/bench/readback_probe" "$work/data/"

cat > "$work/bench.sh" <<'EOS'
# Runs in the guest. Times come from /proc/uptime (10 ms steps).
cd /tmp
PROBE=/emu/data/readback_probe
DEV=/dev/mtd4
LEN=$((16 << 20))
now() { cut -d' ' -f1 /proc/uptime; }
# timed CMD: runs CMD 5 times (timed), 3 times over; BEST = the shortest time of one in ms.
timed() {
  BEST=
  for i in 1 2 3; do
    t0=$(now)
    r=0
    while [ $r -lt 5 ]; do
      eval "$1" >/dev/null 2>&1
      r=$((r + 1))
    done
    t1=$(now)
    ms=$(echo "$t0 $t1" | awk '{ printf "%.1f", ($2 - $1) * 1000 / 5 }')
    if [ -z "$BEST" ] || awk -v a="$ms" -v b="$BEST" 'BEGIN { exit !(a < b) }'; then BEST=$ms; fi
  done
}
head -c $LEN /dev/urandom > img
update flash_eraseall $DEV >/dev/null
/usr/lib/mtd-utils/nandwrite -q -p $DEV img || { echo "nandwrite failed"; exit 1; }
rm -f img
# The checksum of what is on flash, so that the timed read-backs compare equal.
crc=$($PROBE $DEV $LEN | sed -n 's/.*(crc \([0-9a-f]*\),.*/\1/p')
$PROBE $DEV $LEN "$crc" || { echo "read-back does not compare equal"; exit 1; }
timed "$PROBE $DEV $LEN $crc"; ours=$BEST
timed "dd if=$DEV bs=131072 count=$((LEN / 131072)) 2>/dev/null | md5sum"; ref=$BEST
timed "dd if=$DEV of=/dev/null bs=131072 count=$((LEN / 131072)) 2>/dev/null"; bare=$BEST
echo "$ours $ref $bare" | awk '{
  printf "read-back of 16 MiB from /dev/mtd4: ours %.1f ms\n", $1
  printf "  dd | md5sum  %7.1f ms   ratio ours / reference %.2f\n", $2, $1 / $2
  printf "  dd alone     %7.1f ms   ratio ours / bare read %.2f\n", $3, $1 / $3 }'
EOS

"$src/emulator/run-scenarios.sh" --build "$build" --data "$work/data" --timeout 600 --no-checksums \
  "$work/run" "$work/bench.sh" >/dev/null || true
out=$work/run/results/01-bench/output.txt
[ -f "$out" ] || { echo "no results (see $work/run/console.log)"; exit 1; }
cat "$out"
