#!/bin/bash
# Side-by-side timings of the flash applets on the emulated recorder, in one boot, on
# nandsim's kernel partition (/dev/mtd4, 17 MiB, NAND) and on mtdram (1 MiB, NOR-like):
#   flashcp of half the device  vs  the erase ioctl over the same blocks + dd of the same
#                                   bytes + read-back compare (cmp)
#                               and vs  dd + compare alone on the erased device
#   flash_eraseall              vs  bench/mtd_erase_loop (the erase ioctl in a loop)
# Each command runs 10 times in a row (the /proc/uptime clock has 10 ms steps), 3 times
# over; the best time counts. Prints the times and the ratios
# ours / reference (goal: 1.2 or less), and the start-up time of each program alone.
#
#   bench/flash_device_bench.sh [BUILD_DIR]      (default: build; needs root and QEMU)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=$build/bench-out/flash_device
rm -rf "$work"
mkdir -p "$work/data"
gcc -static -O2 -Wall -Wextra -Werror -o "$work/data/mtd_erase_loop" "$src/bench/mtd_erase_loop.c"

cat > "$work/bench.sh" <<'EOS'
# Runs in the guest. Times come from /proc/uptime (10 ms steps).
cd /tmp
LOOP=/emu/data/mtd_erase_loop
now() { cut -d' ' -f1 /proc/uptime; }
# timed SETUP CMD [REPS]: runs SETUP (untimed) then CMD REPS times (timed, default 10),
# 3 times over; BEST = the shortest time of one CMD in ms (fractions kept).
timed() {
  BEST=
  reps=${3:-10}
  for i in 1 2 3; do
    eval "$1" >/dev/null 2>&1
    t0=$(now)
    r=0
    while [ $r -lt "$reps" ]; do
      eval "$2" >/dev/null 2>&1 || echo "failed: $2"
      r=$((r + 1))
    done
    t1=$(now)
    ms=$(echo "$t0 $t1 $reps" | awk '{ printf "%.1f", ($2 - $1) * 1000 / $3 }')
    if [ -z "$BEST" ] || awk -v a="$ms" -v b="$BEST" 'BEGIN { exit !(a < b) }'; then BEST=$ms; fi
  done
}
# report LABEL OURS REF: the ratio, and the ratio without each program's start-up time.
report() {
  echo "$2 $3 ${start:-0} ${ref_start:-0}" | awk -v l="$1" '{
    net = ($2 - $4 > 0) ? sprintf("%.2f", ($1 - $3) / ($2 - $4)) : sprintf("n/a (ours %.1f ms)", $1 - $3)
    printf "%-40s ours %7.1f ms  reference %7.1f ms  ratio with start-up %.2f  without %s\n",
      l, $1, $2, ($2 > 0 ? $1 / $2 : 0), net }'
}
NOR=/dev/$(grep '"mtdram test device"' /proc/mtd | cut -d: -f1)
# The applets are part of the whole update executable (shared libraries included); its
# start alone is timed so that the ratios can be read with it in mind.
timed : "update flash_eraseall /nonexistent; :"; start_time=$BEST
timed : "$LOOP /nonexistent; :"; ref_start=$BEST
report "process start: update / erase loop" $start_time $ref_start
start=$start_time
for dev in /dev/mtd4 "$NOR"; do
  size=$(($(cat /sys/class/mtd/${dev#/dev/}/size)))
  len=$((size / 2))
  head -c $len /dev/urandom > img
  timed : "update flash_eraseall $dev"; ours=$BEST
  timed : "$LOOP $dev"; ref=$BEST
  report "$dev flash_eraseall / erase loop" $ours $ref
  timed : "update flashcp img $dev"; ours=$BEST
  timed : "$LOOP $dev $len && dd if=img of=$dev bs=8192 && cmp -n $len img $dev"; ref=$BEST
  report "$dev flashcp / (erase + dd + cmp)" $ours $ref
  timed "$LOOP $dev" "dd if=img of=$dev bs=8192 && cmp -n $len img $dev" 1; ref=$BEST
  report "$dev flashcp / (dd + cmp on erased)" $ours $ref
done
EOS

"$src/emulator/run-scenarios.sh" --build "$build" --data "$work/data" --timeout 600 \
  "$work/run" "$work/bench.sh" >/dev/null || true
out=$work/run/results/01-bench/output.txt
[ -f "$out" ] || { echo "no results (see $work/run/console.log)"; exit 1; }
cat "$out"
