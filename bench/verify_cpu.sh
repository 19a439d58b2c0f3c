#!/bin/bash
# CPU time (user + system) of whole verify-only runs of the update binary, side by side
# with `cat` of the same files and with `mkpkg verify` (the same checksum through the
# same reader, without the session):
#   fixed cost   a 1 MiB package (goal: at most half of the 86 ms measured before the
#                start-up work)
#   per MiB      the difference between a 256 MiB and a 16 MiB package, divided by 240,
#                against the same difference for cat (goal: at most 1.2x cat's)
# The update run's wall time includes the watch loop's one-second poll, so only CPU time
# is compared. Runs in the test sandbox (root, namespaces) so the binary's fixed paths
# (/tmp, /var/log) are private.
#
#   bench/verify_cpu.sh [BUILD_DIR]     (default: build)
set -u
here=$(cd "$(dirname "$0")" && pwd)

source "$here/sandbox_bench.sh"
bench_enter_sandbox verify_cpu "$here/verify_cpu.sh" "${1:-}"

# ---- inside the sandbox ----
mkdir -p /tmp/src
# Packages with a program only, verified as such: a verify-only run of a component the
# package lacks fails at once.
for mib in 1 16 256; do
  mkdir -p /tmp/pkg$mib
  head -c $((mib << 20)) /dev/urandom > /tmp/src/program.img
  "$VERIFY_MKPKG" build -o /tmp/pkg$mib/Program.bin --inner INNER-NEW --public B3205P10 \
    --board Unknown --image 4:/tmp/src/program.img:0x20000 >/dev/null || exit 1
done
rm -f /tmp/src/program.img
printf 'PUB:B3205P09\nINN:INNER-OLD\nBUILD:2024-01-01 10:00:00\n' > /.version

per_mib() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (a - b) * 1000000 / 240 }'; }

# The reference is coreutils cat, which reads every byte into its own buffer like the
# checksum does (busybox cat hands the file to the kernel with sendfile and reads nothing).
CAT=/usr/bin/cat
[ -x "$CAT" ] || CAT=/bin/cat
for mib in 1 16 256; do "$CAT" /tmp/pkg$mib/Program.bin > /dev/null; done  # pages resident
declare -A cat_cpu mk_cpu up_cpu
for mib in 1 16 256; do
  cat_cpu[$mib]=$(cpu_of "$CAT" /tmp/pkg$mib/Program.bin)
  mk_cpu[$mib]=$(cpu_of "$VERIFY_MKPKG" verify /tmp/pkg$mib/Program.bin)
  up_cpu[$mib]=$(cpu_of "$UPDATE_BIN" -local /tmp/pkg$mib program -check -wait)
done
echo "packages of 1, 16 and 256 MiB in tmpfs; CPU seconds, least of 3 runs"
printf '  %-16s %8s %8s %8s\n' "" 1MiB 16MiB 256MiB
for who in cat mk up; do
  declare -n t=${who}_cpu
  printf '  %-16s %8.3f %8.3f %8.3f\n' "$(case $who in cat) echo cat;; mk) echo mkpkg verify;; up) echo update -check;; esac)" \
    "${t[1]}" "${t[16]}" "${t[256]}"
done
c=$(per_mib "${cat_cpu[256]}" "${cat_cpu[16]}")
m=$(per_mib "${mk_cpu[256]}" "${mk_cpu[16]}")
u=$(per_mib "${up_cpu[256]}" "${up_cpu[16]}")
printf 'fixed cost: update -check of 1 MiB %.0f ms CPU (goal <= 43, half of 86)\n' "$(awk -v a="${up_cpu[1]}" 'BEGIN { print a * 1000 }')"
printf 'per MiB (256 - 16 MiB): cat %s us, mkpkg verify %s us (%sx cat), update -check %s us (%sx cat, goal <= 1.2)\n' \
  "$c" "$m" "$(ratio "$m" "$c")" "$u" "$(ratio "$u" "$c")"
if ! grep -q . /var/log/update.log 2>/dev/null; then
  echo "  note: update wrote no log; check that the run really verified the package"
fi
exit 0
