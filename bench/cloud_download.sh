#!/bin/bash
# Cloud download throughput: a 256 MiB package from a local lighttpd, fetched by our
# transport (UPDATE_CloudDownload through the transport probe) and by the curl command,
# side by side inside a sandbox. Prints both times, the ratio ours / curl, and the
# throughput that the 1 ms pause after each write callback allows.
#
#   bench/cloud_download.sh [BUILD_DIR]     (root; BUILD_DIR defaults to build/)
#
# Inside the sandbox everything lives in tmpfs, so about 800 MiB of memory is needed.
set -u
if [ -z "${SANDBOX_LIB:-}" ]; then
  src=$(cd "$(dirname "$0")/.." && pwd)
  build=$(cd "${1:-$src/build}" && pwd)
  export UPDATE_BIN=$build/update SANDBOX_INIT=$build/tests/sandbox_init PROBE_DIR=$build/tests \
    BUILD_DIR=$build SOURCE_DIR=$src
  mkdir -p "$build/bench-out"
  cc -O2 -Wall -Wextra -Werror -o "$build/bench-out/pause_loop" "$src/bench/pause_loop.c" || exit 1
  exec "$src/tests/sandbox/sandbox.sh" "$src/bench/cloud_download.sh"
fi

source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
SIZE_MIB=${BENCH_MIB:-256}
mkdir -p /srv/www
mkpkg /srv/www/Program.bin BENCH $((SIZE_MIB * 1048576))
start_lighttpd /srv/www || { echo "lighttpd did not start"; exit 1; }
URL=http://127.0.0.1/Program.bin

now_ms() { echo $(( $(/usr/bin/date +%s%N) / 1000000 )); }
runs=${BENCH_RUNS:-3}
best_ours=0; best_curl=0
for i in $(seq $runs); do
  rm -f /tmp/Program.bin /tmp/download_stat.log /tmp/update_rate.log /tmp/curl.bin
  t0=$(now_ms)
  "$T" cloud "$URL" >/dev/null 2>/srv/ours.err
  t1=$(now_ms)
  ours=$((t1 - t0))
  grep -q '^cloud=0$' /srv/ours.err || { echo "our download failed: $(cat /srv/ours.err)"; exit 1; }
  cmp -s /tmp/Program.bin /srv/www/Program.bin || { echo "our download differs"; exit 1; }
  rm -f /tmp/Program.bin
  t0=$(now_ms)
  /usr/bin/curl -s -o /tmp/curl.bin "$URL" || { echo "curl failed"; exit 1; }
  t1=$(now_ms)
  curl_ms=$((t1 - t0))
  rm -f /tmp/curl.bin
  pause_us=$("$BUILD_DIR/bench-out/pause_loop" 2000)
  echo "run $i: ours ${ours} ms, curl ${curl_ms} ms, one 1 ms pause ${pause_us} us"
  if [ -z "${best_pause:-}" ] || awk -v a="$pause_us" -v b="$best_pause" 'BEGIN { exit !(a < b) }'; then best_pause=$pause_us; fi
  if [ "$best_ours" = 0 ] || [ "$ours" -lt "$best_ours" ]; then best_ours=$ours; fi
  if [ "$best_curl" = 0 ] || [ "$curl_ms" -lt "$best_curl" ]; then best_curl=$curl_ms; fi
done

# libcurl hands the write callback at most its receive buffer (16 KiB by default) per
# call; each call then sleeps at least 1 ms. How long such a pause really lasts on the
# (shared) machine is measured beside each run (bench/pause_loop.c).
awk -v o="$best_ours" -v c="$best_curl" -v mib="$SIZE_MIB" -v p="$best_pause" 'BEGIN {
  printf "best of %d: ours %.2f s (%.1f MiB/s), curl %.2f s (%.1f MiB/s)\n", '"$runs"', o/1000, mib*1000/o, c/1000, mib*1000/c
  printf "ratio ours/curl (time): %.2f\n", o/c
  bound = 16/1024*1000
  printf "the 1 ms pause per 16 KiB chunk allows at most %.1f MiB/s (%.1f s for %d MiB)\n", bound, mib/bound, mib
  printf "ours / that bound: %.2f (goal >= 0.9)\n", mib*1000/o/bound
  real = 16/1024*1000000/p
  printf "a 1 ms pause lasts %.0f us on this machine now: 16 KiB per pause allows %.1f MiB/s; ours / that: %.2f\n", p, real, mib*1000/o/real
}'
