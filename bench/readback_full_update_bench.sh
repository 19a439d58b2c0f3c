#!/bin/bash
# A full update of the sample package (demo/make_package.sh: kernel 3 MiB, program
# 20 MiB, web plug-in 2 MiB, tvconfig 4 MiB) on the emulated recorder, installing by
# itself from a local directory, with the read-back (the given build) against the same
# sources built with UPDATE_READBACK=OFF, alternately, three times each, in one boot.
# Compared: the CPU time (user + system, the kernel's flash work included) of the run's
# whole process tree, since its wall time moves in the watch loop's one-second steps.
# Prints each run and the ratio of the best times (goal: 1.25 or less).
#
#   bench/readback_full_update_bench.sh [BUILD_DIR]   (default: build; root and QEMU)
# The build without read-back goes to BUILD_DIR/bench-out/noreadback-build (once).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
for f in "$build/update" "$build/tools/mkpkg"; do
  [ -x "$f" ] || { echo "$f is missing; build first" >&2; exit 1; }
done
off=$build/bench-out/noreadback-build
if [ ! -x "$off/update" ]; then
  cmake -S "$src" -B "$off" -G Ninja -DCMAKE_BUILD_TYPE="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")" \
    -DUPDATE_READBACK=OFF -DUPDATE_TESTS=OFF -DUPDATE_BENCH=OFF >/dev/null
  cmake --build "$off" --target update -j 2 >/dev/null
fi
work=$build/bench-out/readback_full_update
rm -rf "$work"
mkdir -p "$work"
"$src/emulator/demo/make_package.sh" "$work" "$build/update" "$build/tools/mkpkg" >/dev/null
mkdir -p "$work/data/pkg"
mv "$work/data/Program.bin" "$work/data/pkg/"
cp "$off/update" "$work/data/update_off"

cat > "$work/bench.sh" <<'EOS'
# Runs in the guest: the installed update (read-back on) and /emu/data/update_off.
cd /tmp
now() { cut -d' ' -f1 /proc/uptime; }
# CPU seconds of the shell's waited-for children so far (the second line of `times`,
# which runs in this shell: a subshell would count its own children only).
children_cpu() {
  times > /tmp/.times
  sed -n 2p /tmp/.times | awk '{ gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }'
}
run() {
  rm -f /tmp/busybox /tmp/memupdate /var/log/update.log
  children_cpu > /tmp/.c0
  t0=$(now)
  "$1" -local /emu/data/pkg all -wait -loop > /tmp/out 2>&1
  rc=$?
  t1=$(now)
  children_cpu > /tmp/.c1
  cpu=$(cat /tmp/.c0 /tmp/.c1 | awk 'NR == 1 { a = $1 } NR == 2 { printf "%.2f", $1 - a }')
  echo "$2: status $rc, CPU $cpu s, wall $(echo "$t0 $t1" | awk '{ printf "%.1f", $2 - $1 }') s," \
    "read-back lines: $(grep -c 'read back /dev/[^:]*: [0-9]* bytes, equal' /tmp/out)"
  eval "best_$2=\$(awk -v a=\"\$cpu\" -v b=\"\${best_$2:-}\" 'BEGIN { print (b == \"\" || a < b) ? a : b }')"
}
for round in 1 2 3; do
  run /usr/bin/update on
  run /emu/data/update_off off
done
echo "$best_on $best_off" | awk '{ printf "full update, CPU time, best of three: read-back on %.2f s, off %.2f s, ratio %.2f\n", $1, $2, $1 / $2 }'
EOS

"$src/emulator/run-scenarios.sh" --build "$build" --data "$work/data" --timeout 1500 --no-checksums \
  "$work/run" "$work/bench.sh" >/dev/null || true
out=$work/run/results/01-bench/output.txt
[ -f "$out" ] || { echo "no results (see $work/run/console.log)"; exit 1; }
cat "$out"
