#!/bin/bash
# CPU time (user + system) of whole update runs with standard output a terminal, where
# the progress line is drawn, and a pipe, where it is not, side by side:
#   verify-only  a cloud download of a 64 MiB package from lighttpd, then its check
#   full update  the same package installed from a folder: four partitions erased by the
#                flash applet (on plain files answering as MTD devices), written by the
#                stand-in writers, read back
# Prints the ratio terminal / pipe of each (goal: at most 1.02) and how many times the
# line was drawn. Only the update's own process tree is timed (not the terminal's reader
# or the pipe's). The least of RUNS runs (default 7) of each, alternating, since the
# machines are shared. Runs in the test sandbox (root, namespaces); prints, never fails.
#
#   bench/progress_tty_bench.sh [BUILD_DIR]     (default: build)
set -u
here=$(cd "$(dirname "$0")" && pwd)

source "$here/sandbox_bench.sh"
bench_enter_sandbox progress_tty "$here/progress_tty_bench.sh" "${1:-}"

# ---- inside the sandbox ----
RUNS=${RUNS:-7}
PTY=$PROBE_DIR/sandbox_session_probe
F=$PROBE_DIR/sandbox_fake_mtd_probe
for f in "$PTY" "$F"; do
  [ -x "$f" ] || { echo "progress_tty: $f is missing; build the tests first"; exit 0; }
done
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
mkdir -p /srv/www
start_lighttpd /srv/www || { echo "progress_tty: lighttpd did not start; not run"; exit 0; }
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"

# Kernel 16 MiB, program 32 MiB, tvconfig and web plug-in 8 MiB each.
for i in 3:16 4:32 5:8 11:8; do head -c $((${i#*:} << 20)) /dev/urandom > /pkg/img${i%%:*}; done
package big
cp /pkg/big/Program.bin /srv/www/Program.bin

# A fresh start for each run: no package in /tmp, the applet as /tmp/busybox, partitions
# of 40 MiB to erase.
prepare() {
  fresh
  cp "$F" /tmp/busybox
  for d in mtd4 mtd5 mtd6; do head -c $((40 << 20)) /dev/zero > /dev/$d; done
}
export FAKE_MTD="/dev/mtd4 /dev/mtd5 /dev/mtd6" FAKE_MTD_ERASESIZE=131072

TIMED='TIMEFORMAT="%3U %3S"; { time "$@" 2>/dev/null; } 2>/tmp/cpu.txt'
# once MODE ARGS...: CPU seconds of one update run with standard output on MODE.
once() {
  local mode=$1; shift
  prepare
  if [ "$mode" = pty ]; then
    "$PTY" pty /tmp/screen -- bash -c "$TIMED" bash "$UPDATE_BIN" "$@" >/dev/null
  else
    bash -c "$TIMED" bash "$UPDATE_BIN" "$@" | cat > /tmp/pipe.out
  fi
  awk '{ printf "%.3f", $1 + $2 }' /tmp/cpu.txt
}
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio3() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

printf 'update runs on a 64 MiB package, CPU seconds, least of %s runs\n' "$RUNS"
printf '  %-12s %8s %8s %8s %6s\n' "" pipe terminal ratio draws
while IFS='|' read -r name args; do
  pipe= tty=
  for _ in $(seq "$RUNS"); do
    # shellcheck disable=SC2086
    pipe=$(least "$(once pipe $args)" "$pipe")
    # shellcheck disable=SC2086
    tty=$(least "$(once pty $args)" "$tty")
  done
  draws=$(perl -0777 -ne '$n = () = /\r[^\r\n\e]+\e\[K/g; print $n' /tmp/screen)
  printf '  %-12s %8.3f %8.3f %8s %6s\n' "$name" "$pipe" "$tty" "$(ratio3 "$tty" "$pipe")" "$draws"
  grep -q 'success\|plan:' /tmp/pipe.out || echo "  note: the $name run did not succeed; see the log"
done <<'EOT'
verify-only|-mycloud http://127.0.0.1/Program.bin all -check
full update|-local /pkg/big all -wait -loop
EOT
echo "goal: terminal / pipe at most 1.02"
exit 0
