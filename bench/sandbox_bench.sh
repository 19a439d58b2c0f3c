# Sourced by the whole-command benchmarks that run the update binary in the test sandbox
# (root, private namespaces, tmpfs on /tmp and /var), so its fixed paths stay private.
#
#   bench_enter_sandbox NAME SCRIPT [BUILD_DIR]
# Outside the sandbox: checks the build, then re-runs SCRIPT inside the sandbox (exec;
# without root it says so and exits 0). Inside the sandbox: returns at once.
# Also gives the scripts cpu_of and ratio (below).
bench_enter_sandbox() {
  [ -n "${SANDBOX_LIB:-}" ] && return 0
  local name=$1 script=$2 source_dir build f
  source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=$(cd "${3:-$source_dir/build}" && pwd) || exit 1
  for f in "$build/update" "$build/tests/sandbox_init" "$build/tools/mkpkg"; do
    [ -x "$f" ] || { echo "$name: $f is missing; build first" >&2; exit 1; }
  done
  if [ "$(id -u)" != 0 ]; then
    echo "$name: needs root for the sandbox (namespaces, tmpfs); not run"
    exit 0
  fi
  UPDATE_BIN=$build/update SANDBOX_INIT=$build/tests/sandbox_init BUILD_DIR=$build \
    SOURCE_DIR=$source_dir PROBE_DIR=$build/tests VERIFY_MKPKG=$build/tools/mkpkg \
    exec "$source_dir/tests/sandbox/sandbox.sh" "$script"
}

# CPU seconds (user + system) of one command's whole process tree, from the shell's
# waited-for-children totals; the least of three runs, since the machines are shared.
cpu_of() {
  local TIMEFORMAT='%3U %3S'
  local t best=
  for _ in 1 2 3; do
    t=$( { time "$@" >/dev/null 2>/tmp/.bench_err; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

# a / b with two decimals (0 when b is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
