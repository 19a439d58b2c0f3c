#!/bin/bash
# Verify-only run of a 256 MiB package, signed (a key in the product's key folder, so the
# signature check runs) against the same package unsigned on a recorder without keys
# (today's run) and against `sha256sum` and `openssl dgst -sha256` (the SHA-256 pass of
# the same library alone) of the file, with the ratios. CPU time (user + system) of the
# whole process tree, the least of three runs: the update run's wall time holds the
# watch loop's one-second polls. Also the bytes each run's process read (rchar,
# bench/rchar_of.c) against the package's size: the package is read once, and the
# pre-flight check (the plan each run prints, shown) reads none of it. Runs in the test
# sandbox (root, namespaces), with the key folder made writable there only (an overlay
# over /etc).
#
#   bench/signed_verify.sh [BUILD_DIR]     (default: build)
set -u
here=$(cd "$(dirname "$0")" && pwd)

source "$here/sandbox_bench.sh"
bench_enter_sandbox signed_verify "$here/signed_verify.sh" "${1:-}"

# ---- inside the sandbox ----
mkdir -p /tmp/src /tmp/unsigned /tmp/signed /sandbox/etc-upper /sandbox/etc-work
mount -t overlay bench-etc -o lowerdir=/etc,upperdir=/sandbox/etc-upper,workdir=/sandbox/etc-work /etc
"$VERIFY_MKPKG" keygen /tmp/src/key.pem /tmp/src/key.pub >/dev/null || exit 1
# Packages with a program, verified as such (a verify-only run of a component the
# package lacks fails at once): 60 MiB, within the program partition's layout row, so
# that the pre-flight check passes; the rest of the 256 MiB is a sub-image at position 1,
# which the board does not use: read by the checksum and the signature only.
head -c $((60 << 20)) /dev/urandom > /tmp/src/program.img
head -c $((196 << 20)) /dev/urandom > /tmp/src/filler.img
"$VERIFY_MKPKG" build -o /tmp/unsigned/Program.bin --inner INNER-NEW --public B3205P10 \
  --board Unknown --image 4:/tmp/src/program.img:0x20000 --image 1:/tmp/src/filler.img >/dev/null || exit 1
rm -f /tmp/src/program.img /tmp/src/filler.img
cp /tmp/unsigned/Program.bin /tmp/signed/Program.bin
"$VERIFY_MKPKG" sign /tmp/signed/Program.bin --key /tmp/src/key.pem >/dev/null || exit 1
printf 'PUB:B3205P09\nINN:INNER-OLD\nBUILD:2024-01-01 10:00:00\n' > /.version

cat /tmp/unsigned/Program.bin /tmp/signed/Program.bin > /dev/null
gcc -O2 -o /tmp/rchar_of "$SOURCE_DIR/bench/rchar_of.c" || exit 1
size=$(stat -c %s /tmp/unsigned/Program.bin)
rm -rf /etc/update/keys
: > /var/log/update.log
read -r unsigned_read unsigned_rc < <(/tmp/rchar_of "$UPDATE_BIN" -local /tmp/unsigned program -check -wait)
# The bytes read include the pre-flight check's: the plan a verify-only run prints.
unsigned_plan=$(grep -o 'plan: .*' /var/log/update.log)
unsigned_cpu=$(cpu_of "$UPDATE_BIN" -local /tmp/unsigned program -check -wait)
grep -q "signatures are not checked" /var/log/update.log || echo "  note: the unsigned run did not log that signatures are not checked"
mkdir -p /etc/update/keys && cp /tmp/src/key.pub /etc/update/keys/
: > /var/log/update.log
read -r signed_read signed_rc < <(/tmp/rchar_of "$UPDATE_BIN" -local /tmp/signed program -check -wait)
signed_plan=$(grep -o 'plan: .*' /var/log/update.log)
signed_cpu=$(cpu_of "$UPDATE_BIN" -local /tmp/signed program -check -wait)
grep -q "package signature good" /var/log/update.log || echo "  note: the signed run did not log a good signature"
sha_cpu=$(cpu_of sha256sum /tmp/signed/Program.bin)
ossl_cpu=$(cpu_of openssl dgst -sha256 /tmp/signed/Program.bin)
echo "verify-only of a 256 MiB package in tmpfs (CPU time, least of 3)"
printf '  update -check, unsigned, no key   %7.3f s\n' "$unsigned_cpu"
printf '  update -check, signed, key        %7.3f s   %sx unsigned\n' "$signed_cpu" "$(ratio "$signed_cpu" "$unsigned_cpu")"
printf '  sha256sum of the file             %7.3f s\n' "$sha_cpu"
added=$(awk -v a="$signed_cpu" -v b="$unsigned_cpu" 'BEGIN { printf "%.3f", a - b }')
printf '  cost of the signature check       %7.3f s   %sx sha256sum\n' "$added" "$(ratio "$added" "$sha_cpu")"
printf '  signed run against sha256sum                  %sx\n' "$(ratio "$signed_cpu" "$sha_cpu")"
printf '  openssl dgst -sha256 (the same library)   %7.3f s\n' "$ossl_cpu"
printf '  signed run against openssl dgst -sha256       %sx\n' "$(ratio "$signed_cpu" "$ossl_cpu")"
echo "bytes read by the verify-only run's process (rchar) against the package's $size bytes"
printf '  unsigned, no key   %11d   %sx the package (status %s)\n' "$unsigned_read" "$(ratio "$unsigned_read" "$size")" "$unsigned_rc"
printf '  signed, key        %11d   %sx the package (status %s)\n' "$signed_read" "$(ratio "$signed_read" "$size")" "$signed_rc"
# show_plan RUN PLAN: the plan lines a run printed, or a note that it printed none.
show_plan() {
  if [ -n "$2" ]; then
    echo "  the $1 run's plan (pre-flight check):"
    echo "$2" | sed 's/^/    /'
  else
    echo "  note: the $1 run printed no plan (the pre-flight check did not run)"
  fi
}
show_plan unsigned "$unsigned_plan"
show_plan signed "$signed_plan"
exit 0
