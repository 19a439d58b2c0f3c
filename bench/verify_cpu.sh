#!/bin/bash
# CPU time (user + system) of a whole verify-only run of the update binary on a 256 MiB
# package, side by side with `cat` of the same file, and with `mkpkg verify` (the same
# checksum through the same reader, without the session). Goal: update at most 1.5x cat.
# The update run's wall time includes the watch loop's one-second poll, so only CPU time
# is compared. Runs in the test sandbox (root, namespaces) so the binary's fixed paths
# (/tmp, /var/log) are private.
#
#   bench/verify_cpu.sh [BUILD_DIR]     (default: build)
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${SANDBOX_LIB:-}" ]; then
  source_dir=$(cd "$here/.." && pwd)
  build=$(cd "${1:-$source_dir/build}" && pwd) || exit 1
  for f in "$build/update" "$build/tests/sandbox_init" "$build/tools/mkpkg"; do
    [ -x "$f" ] || { echo "verify_cpu: $f is missing; build first" >&2; exit 1; }
  done
  if [ "$(id -u)" != 0 ]; then
    echo "verify_cpu: needs root for the sandbox (namespaces, tmpfs); not run"
    exit 0
  fi
  UPDATE_BIN=$build/update SANDBOX_INIT=$build/tests/sandbox_init BUILD_DIR=$build \
    SOURCE_DIR=$source_dir PROBE_DIR=$build/tests VERIFY_MKPKG=$build/tools/mkpkg \
    exec "$source_dir/tests/sandbox/sandbox.sh" "$here/verify_cpu.sh"
fi

# ---- inside the sandbox ----
mkdir -p /tmp/src /tmp/pkg
head -c $((256 << 20)) /dev/urandom > /tmp/src/program.img
"$VERIFY_MKPKG" build -o /tmp/pkg/Program.bin --inner INNER-NEW --public B3205P10 \
  --board Unknown --image 4:/tmp/src/program.img:0x20000 >/dev/null || exit 1
rm -f /tmp/src/program.img
printf 'PUB:B3205P09\nINN:INNER-OLD\nBUILD:2024-01-01 10:00:00\n' > /.version

# CPU seconds (user + system) of one command's whole process tree, from the shell's
# waited-for-children totals; the least of three runs, since the machines are shared.
cpu_of() {
  local TIMEFORMAT='%3U %3S'
  local t best=
  for _ in 1 2 3; do
    t=$( { time "$@" >/dev/null 2>/tmp/.verify_cpu_err; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

# The reference is coreutils cat, which reads every byte into its own buffer like the
# checksum does (busybox cat hands the file to the kernel with sendfile and reads nothing).
CAT=/usr/bin/cat
[ -x "$CAT" ] || CAT=/bin/cat
"$CAT" /tmp/pkg/Program.bin > /dev/null  # same starting state for all: file pages resident
cat_cpu=$(cpu_of "$CAT" /tmp/pkg/Program.bin)
mk_cpu=$(cpu_of "$VERIFY_MKPKG" verify /tmp/pkg/Program.bin)
echo "package: 256 MiB in tmpfs"
printf '  %-14s %7.3f s CPU\n' "$CAT" "$cat_cpu"
printf '  mkpkg verify   %7.3f s CPU   %.2fx cat\n' "$mk_cpu" "$(awk -v a="$mk_cpu" -v b="$cat_cpu" 'BEGIN { print (b > 0 ? a / b : 0) }')"

up_cpu=$(cpu_of "$UPDATE_BIN" -local /tmp/pkg all -check -wait)
if grep -q "session is not built yet" /tmp/.verify_cpu_err; then
  echo "  update -check  cannot run yet: this tree has no update session; only the references above were timed"
  exit 0
fi
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? a / b : 0) }'; }
printf '  update -check  %7.3f s CPU   %.2fx cat (goal <= 1.5)\n' "$up_cpu" "$(ratio "$up_cpu" "$cat_cpu")"
# The same run on a package of one tiny sub-image: the cost that does not depend on the
# package size (relocation, shell commands, program start-up).
mkdir -p /tmp/small
printf 'x' > /tmp/src/tiny
"$VERIFY_MKPKG" build -o /tmp/small/Program.bin --inner INNER-NEW --public B3205P10 \
  --board Unknown --image 4:/tmp/src/tiny >/dev/null
fixed_cpu=$(cpu_of "$UPDATE_BIN" -local /tmp/small all -check -wait)
per_byte=$(awk -v a="$up_cpu" -v b="$fixed_cpu" 'BEGIN { printf "%.3f", a - b }')
printf '    of which fixed (tiny package)  %7.3f s CPU\n' "$fixed_cpu"
printf '    of which the 256 MiB           %7.3f s CPU   %.2fx cat\n' "$per_byte" "$(ratio "$per_byte" "$cat_cpu")"
if ! grep -q . /var/log/update.log 2>/dev/null; then
  echo "  note: update wrote no log; check that the run really verified the package"
fi
exit 0
