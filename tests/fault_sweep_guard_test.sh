#!/bin/bash
# The fault sweep refuses to measure a build whose update is missing or older than a
# source of the tool (its table would be a stale binary's), and goes on with a current
# one. Only the sweep's own checks run: a package tool that fails stops it before any
# device starts. Usage: fault_sweep_guard_test.sh SOURCE_DIR
set -u
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
[ "$(id -u)" = 0 ] || { echo "the sweep needs root; skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0
# CASE  update's time (none: no update)  refused (1) or let through (0)
while read -r name stamp refused; do
  build=$work/$name
  mkdir -p "$build"
  if [ "$stamp" != none ]; then
    printf '#!/bin/sh\n' > "$build/update"
    chmod +x "$build/update"
    touch -d "$stamp" "$build/update"
  fi
  "$src/emulator/scenarios/fault_sweep.sh" --build "$build" --mkpkg /bin/false "$work/out-$name" \
    > "$work/$name.out" 2>&1
  status=$?
  said=0
  grep -q 'build it first' "$work/$name.out" && said=1
  if [ "$refused" = 1 ] && { [ $status != 2 ] || [ $said != 1 ]; }; then
    echo "FAIL $name: expected refusal (2), got $status: $(head -c 200 "$work/$name.out")"; bad=1
  elif [ "$refused" = 0 ] && { [ $status = 2 ] || [ $said = 1 ]; }; then
    echo "FAIL $name: refused a current build ($status): $(head -c 200 "$work/$name.out")"; bad=1
  else
    echo "ok $name ($status)"
  fi
done <<'CASES'
missing none 1
older-than-sources 2000-01-01 1
current +1hour 0
CASES
exit $bad
