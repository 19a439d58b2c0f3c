#!/bin/bash
# Start-up cost: CPU time of `update flash_eraseall` without operands (its usage error,
# no flash touched) against a do-nothing C program linked only with libc, both started
# with posix_spawn by one harness (bench/spawn_cpu.c), alternating, 5 rounds of 200
# starts; the least per-start figure of each counts. Prints both and the ratio (goal:
# at most 2), and the shared libraries the executable loads.
#
#   bench/startup.sh [BUILD_DIR]      (default: build)
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=$build/bench-out/startup
mkdir -p "$work"
cc -O2 -Wall -Wextra -Werror -o "$work/spawn_cpu" "$src/bench/spawn_cpu.c"
cc -O2 -Wall -Wextra -Werror -o "$work/noop" "$src/bench/noop.c"
best_update= best_noop=
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "" || a < b) }'; }
for _ in 1 2 3 4 5; do
  u=$("$work/spawn_cpu" 200 "$build/update" flash_eraseall)
  n=$("$work/spawn_cpu" 200 "$work/noop")
  if less "$u" "$best_update"; then best_update=$u; fi
  if less "$n" "$best_noop"; then best_noop=$n; fi
done
printf 'update flash_eraseall  %8.1f us CPU per start  (%d shared libraries, %d bytes)\n' "$best_update" \
  "$(ldd "$build/update" | grep -c '=>')" "$(stat -c %s "$build/update")"
printf 'do-nothing C program   %8.1f us CPU per start  (%d shared libraries)\n' "$best_noop" \
  "$(ldd "$work/noop" | grep -c '=>')"
awk -v a="$best_update" -v b="$best_noop" 'BEGIN { printf "ratio %.2f (goal <= 2)\n", (b > 0 ? a / b : 0) }'
