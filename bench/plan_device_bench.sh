#!/bin/bash
# The pre-flight check (every image against its target before anything is erased) on the
# emulated recorder, in one boot with a bad block in the program partition: the check of
# a full run of a package with kernel, program, web plug-in and tvconfig
# (build/bench/plan_probe: MEMGETINFO and MEMGETBADBLOCK on /dev/mtd4, mtd5 and mtd6,
# the tvconfig volume's sysfs, the writer programs, /tmp) against the 5 ms it may add to
# a run. The probe makes one check, then 200 in a row; it runs 9 times. Prints the plan
# it checked, then the least, median and most of the time per check (the mean of each
# process's 200) and of each process's first check (a run makes one: it also pays for
# what a process does the first time, and on the first process for the guest kernel
# paths QEMU translates then), with the median's ratio to 5 ms. Prints; does not fail
# on timing.
#
#   bench/plan_device_bench.sh [BUILD_DIR]    (default: build; needs root and QEMU)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
for f in bench/plan_probe tools/mkpkg; do
  [ -x "$build/$f" ] || { echo "$build/$f is missing; build first" >&2; exit 1; }
done
work=$build/bench-out/plan_device
rm -rf "$work"
mkdir -p "$work/data" "$work/img"
cp "$build/bench/plan_probe" "$work/data/"
# The images of the install device test's packages (sizes only matter for the plan).
for image in kernel:1500007 program:3000011 web:700001 tv:900013; do
  head -c "${image#*:}" /dev/urandom > "$work/img/${image%%:*}"
done
"$build/tools/mkpkg" build -o "$work/data/Program.bin" --inner GNVRV300R004B01D0106 --public A0106P05 \
  --board KV820-A2 --image "3:$work/img/kernel" --image "4:$work/img/program" --image "5:$work/img/web" \
  --image "11:$work/img/tv" >/dev/null
rm -rf "$work/img"

cat > "$work/bench.sh" <<'EOS'
# Runs in the guest.
cd /tmp
PROBE=/emu/data/plan_probe
RUNS=9
means=
firsts=
i=1
while [ $i -le $RUNS ]; do
  $PROBE /emu/data/Program.bin 200 > out.$i || { cat out.$i; echo "the check failed"; exit 1; }
  means="$means $(sed -n 's/.*, mean \([0-9.]*\) us over.*/\1/p' out.$i)"
  firsts="$firsts $(sed -n 's/.*: first \([0-9.]*\) us,.*/\1/p' out.$i)"
  i=$((i + 1))
done
grep '^plan:' out.1
# stats WHAT VALUES...: least, median and most, and the median's ratio to 5 ms.
stats() {
  what=$1
  shift
  printf '%s\n' "$@" | sort -n | awk -v w="$what" '{ v[NR] = $1 } END {
    m = v[int((NR + 1) / 2)]
    printf "  %-30s least %8.1f  median %8.1f  most %8.1f us   median / 5 ms %.3f\n", w, v[1], m, v[NR], m / 5000 }'
}
echo "pre-flight check of a full run on the emulated recorder ($RUNS probe processes)"
stats "per check (mean of 200)" $means
stats "first check of a process" $firsts
echo "$firsts" | awk '{ printf "  %-30s %8.1f us   / 5 ms %.3f\n", "first process since boot", $1, $1 / 5000 }'
EOS

"$src/emulator/run-scenarios.sh" --build "$build" --data "$work/data" --timeout 600 --no-checksums \
  --badblocks 335 "$work/run" "$work/bench.sh" >/dev/null || true
out=$work/run/results/01-bench/output.txt
[ -f "$out" ] || { echo "no results (see $work/run/console.log)"; exit 1; }
cat "$out"
