#!/bin/bash
# Our install against a peer's, side by side in one boot of the emulated x86 recorder
# (nandsim NAND with the board's partitions, UBI on the last one; 1 GiB of guest memory,
# since both packages and SWUpdate's libraries live in its RAM): the same random images,
# kernel 8 MiB (mtd4), program 24 MiB (mtd5), web plug-in 256 KiB (mtd6) and tvconfig
# 4 MiB (the UBI volume), from a package in RAM (/emu/data), installed by
#   ours:     update -local /emu/data/pkg all -wait        (a mkpkg package)
#   SWUpdate: swupdate -H recorder:1.0 -k cert.pem -i bench.swu
#             (Debian 12's binary as it comes, with the libraries `ldd` lists: a
#             CMS-signed sw-description, the `flash` handler for the MTD partitions and
#             `ubivol` for the volume, no read-back)
# alternately, three times each, every run from the same old firmware on the targets
# (untimed) and checked afterwards (every image on its device). Times are the guest's
# monotonic clock from the start of the process to its exit (bench/stamp_run, which also
# stamps each console line as it arrives, on a pseudo-terminal as on a console).
# Prints each run, the medians and the ratio ours / SWUpdate; then our phases (start,
# checks, each erase, write and read-back, the environment refresh, the end) from three
# more runs of ours in which bench/writer_mark marks each writer's end on the console,
# SWUpdate's coarser phases from its messages, and what starting a process costs in
# the guest (bench/spawn_wall: fork+exec of /bin/true, `sh -c true`, the tool's
# `killall -9 jffs2_gcd_mtdN` pass over all MTD devices, ...).
#
#   bench/peer_install_bench.sh [BUILD_DIR]    (default: build; root and QEMU)
# Needs: apt-get install swupdate (Debian 12: 2022.12), openssl, cpio, gcc. Takes 3 to 5
# minutes; BENCH_RUNS=N (default 3) runs N of each. Results (stamped consoles, our logs)
# stay in BUILD_DIR/bench-out/peer_install/run/results/01-bench.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
for f in "$build/update" "$build/tools/mkpkg"; do
  [ -x "$f" ] || { echo "$f is missing; build first" >&2; exit 1; }
done
[ -x /usr/bin/swupdate ] || { echo "/usr/bin/swupdate is missing: apt-get install swupdate" >&2; exit 1; }
runs=${BENCH_RUNS:-3}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "BENCH_RUNS must be a positive number" >&2; exit 2; }
work=$build/bench-out/peer_install
rm -rf "$work"
mkdir -p "$work/img" "$work/data/pkg" "$work/data/swu/root/usr/bin"
gcc -static -O2 -Wall -Wextra -Werror -o "$work/data/stamp_run" "$src/bench/stamp_run.c"
gcc -static -O2 -Wall -Wextra -Werror -o "$work/data/spawn_wall" "$src/bench/spawn_wall.c"
gcc -static -O2 -Wall -Wextra -Werror -o "$work/data/writer_mark" "$src/bench/writer_mark.c"
gcc -O2 -Wall -Wextra -Werror -o "$work/data/noop" "$src/bench/noop.c"
echo "$runs" > "$work/data/runs"

# The images: random bytes, so that nothing along the way gains from their content.
head -c $((8 << 20)) /dev/urandom > "$work/img/kernel.img"
head -c $((24 << 20)) /dev/urandom > "$work/img/program.img"
head -c $((256 << 10)) /dev/urandom > "$work/img/web.img"
head -c $((4 << 20)) /dev/urandom > "$work/img/tvconfig.img"

# Ours: newer than the emulated firmware (A0103P01), for its board.
"$build/tools/mkpkg" build -o "$work/data/pkg/Program.bin" --inner GNVRV300R004B01D0106 \
  --public A0106P05 --board KV820-A2 --image 3:"$work/img/kernel.img" \
  --image 4:"$work/img/program.img" --image 5:"$work/img/web.img" \
  --image 11:"$work/img/tvconfig.img" >/dev/null

# SWUpdate's: Debian's build takes only signed descriptions and wants a hardware revision.
(
  cd "$work/img"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout key.pem -out cert.pem -subj /CN=bench -days 365 2>/dev/null
  sha() { sha256sum < "$1" | cut -d' ' -f1; }
  cat > sw-description <<EOF
software =
{
	version = "2.01";
	hardware-compatibility: [ "1.0" ];
	images: (
		{ filename = "kernel.img"; device = "mtd4"; type = "flash"; sha256 = "$(sha kernel.img)"; },
		{ filename = "program.img"; device = "mtd5"; type = "flash"; sha256 = "$(sha program.img)"; },
		{ filename = "web.img"; device = "mtd6"; type = "flash"; sha256 = "$(sha web.img)"; },
		{ filename = "tvconfig.img"; volume = "tvconfig"; type = "ubivol"; sha256 = "$(sha tvconfig.img)"; }
	);
}
EOF
  openssl cms -sign -in sw-description -out sw-description.sig -signer cert.pem -inkey key.pem \
    -outform DER -nosmimecap -binary
  printf '%s\n' sw-description sw-description.sig kernel.img program.img web.img tvconfig.img |
    cpio -o -H crc --quiet > "$work/data/swu/bench.swu"
  cp cert.pem "$work/data/swu/"
)
# The binary as Debian ships it, with the libraries it needs at their own paths; the
# guest takes those it lacks.
cp /usr/bin/swupdate "$work/data/swu/root/usr/bin/"
for lib in $(ldd /usr/bin/swupdate | grep -o '/[^ ]*'); do
  mkdir -p "$work/data/swu/root$(dirname "$lib")"
  cp -L "$lib" "$work/data/swu/root$lib"
done
{
  for f in kernel:/dev/mtd4:kernel.img program:/dev/mtd5:program.img web:/dev/mtd6:web.img \
           tvconfig:/dev/ubi0_0:tvconfig.img; do
    IFS=: read -r name dev file <<<"$f"
    echo "$name $dev $(stat -c %s "$work/img/$file") $(md5sum < "$work/img/$file" | cut -d' ' -f1)"
  done
} > "$work/data/expect.txt"

cat > "$work/bench.sh" <<'EOS'
# Runs in the guest. Leaves each run's stamped console in $EMU_RESULT.
cd /tmp
. /emu/lib.sh
D=/emu/data
R=$EMU_RESULT
STAMP="$D/stamp_run -t"
# SWUpdate's files, moved into place (the root file system is in RAM): only those the
# image does not hold already (never overwrite a library that running programs map).
(cd $D/swu/root && find . -type f) | while read -r f; do
  p=${f#.}
  [ -e "$p" ] || { mkdir -p "$(dirname "$p")"; mv "$D/swu/root$p" "$p"; }
done
rm -rf $D/swu/root
swupdate --version >/dev/null 2>&1 || { echo "swupdate does not run in the guest:"; swupdate --version; exit 1; }
echo "$(grep -c ^processor /proc/cpuinfo) $(awk '/MemAvailable/ { print int($2 / 1024) }' /proc/meminfo)" > $R/guest.txt

services() {
  for svc in daemon core boardagent; do
    pidof "$svc" >/dev/null || setsid "/usr/bin/$svc" </dev/null >/dev/null 2>&1 &
  done
  sleep 1
}
# Every run starts from the same old firmware: 1 MiB of old text at the start of each
# target (the rest erased), untimed. The erase is our own applet.
old_firmware() {
  for dev in mtd4 mtd5 mtd6; do
    update flash_eraseall /dev/$dev >/dev/null 2>&1
    yes "OLD-$dev" | head -c 1048576 > /tmp/.old
    /usr/lib/mtd-utils/nandwrite -q -p /dev/$dev /tmp/.old
  done
  yes OLD-TVCONFIG | head -c 1048576 > /tmp/.old
  /usr/lib/mtd-utils/ubiupdatevol /dev/ubi0_0 /tmp/.old
  rm -f /tmp/.old
  sync
}
# Every image on its device, else the run does not count.
installed() {
  bad=
  while read -r name dev len sum; do
    [ "$(emu_device_sum "$dev" "$len")" = "$sum" ] || bad="$bad $name"
  done < $D/expect.txt
  [ -z "$bad" ] && echo installed || echo "NOT INSTALLED:$bad"
}
ours() { # ours NAME
  old_firmware
  rm -rf /tmp/busybox /tmp/memupdate /var/log/update.log /tmp/update_rate.log /tmp/download_stat.log
  services
  $STAMP update -local $D/pkg all -wait > $R/$1.txt
  cp /var/log/update.log $R/$1.log 2>/dev/null
  echo "$1 $(installed)" >> $R/installed.txt
}
swu() { # swu NAME
  old_firmware
  services
  $STAMP swupdate -H recorder:1.0 -k $D/swu/cert.pem -i $D/swu/bench.swu > $R/$1.txt
  echo "$1 $(installed)" >> $R/installed.txt
  ls -la /tmp > $R/$1.tmp_after
}
: > $R/installed.txt
# The compared runs, alternately.
runs=$(cat $D/runs)
r=1
while [ $r -le $runs ]; do
  ours ours.$r
  swu swu.$r
  r=$((r + 1))
done
# The phase runs: the writers' ends marked on the console.
for w in nandwrite ubiupdatevol; do
  mv /usr/sbin/$w /usr/sbin/$w.real
  cp $D/writer_mark /usr/sbin/$w
done
r=1
while [ $r -le $runs ]; do
  ours phases.$r
  r=$((r + 1))
done
for w in nandwrite ubiupdatevol; do
  mv /usr/sbin/$w.real /usr/sbin/$w
done
# Process starts ("LABEL|wall us|cpu us|starts per pass").
W=$D/spawn_wall
{
  echo "fork+exec /bin/true (busybox)|$($W 200 fork /bin/true)"
  echo "fork+exec sh -c true|$($W 200 fork /bin/sh -c true)"
  echo "system(\"true\") (sh -c true, as the tool runs a shell line)|$($W 200 system true)"
  echo "fork+exec a do-nothing program (dynamic, libc only)|$($W 200 fork $D/noop)"
  echo "posix_spawn a do-nothing program (dynamic, libc only)|$($W 200 spawn $D/noop)"
  echo "fork+exec update (usage error; the erase applet's start)|$($W 50 fork /usr/bin/update flash_eraseall)"
  echo "fork+exec the emulator's nandwrite stand-in (shell script; usage error)|$($W 50 fork /usr/sbin/nandwrite)"
  echo "system(\"killall -9 jffs2_gcd_mtd0\")|$($W 50 system 'killall -9 jffs2_gcd_mtd0')"
  echo "the tool's JFFS2 pass: system(\"killall -9 jffs2_gcd_mtdN\") for every MTD|$($W 10 jffs2)"
} > $R/spawn.txt
cat $R/installed.txt
EOS

echo "booting the emulated recorder (some minutes)..." >&2
"$src/emulator/run-scenarios.sh" --build "$build" --data "$work/data" --timeout $((300 + 90 * runs)) --mem 1024 \
  --no-checksums "$work/run" "$work/bench.sh" >"$work/run.log" 2>&1 || true
res=$work/run/results/01-bench
if [ ! -f "$res/spawn.txt" ]; then
  echo "no results (see $work/run.log, $work/run/console.log, $res/output.txt)"
  [ -f "$res/output.txt" ] && cat "$res/output.txt"
  exit 1
fi

# The report.
read -r cpus mem < "$res/guest.txt"
echo "Install from a package in RAM on the emulated x86 recorder ($cpus CPU, $mem MiB free at the"
echo "start, nandsim NAND, UBI):"
echo "kernel 8 MiB (mtd4), program 24 MiB (mtd5), web plug-in 256 KiB (mtd6), tvconfig 4 MiB"
echo "(UBI volume). Guest monotonic clock, process start to exit, seconds; runs alternate."
echo
# The last line of a stamped console: "TIME exit STATUS".
for r in $(seq "$runs"); do
  echo "$r $(tail -n 1 "$res/ours.$r.txt") $(tail -n 1 "$res/swu.$r.txt")"
done | awk '
function median(a, n,   i, j, x) {
  for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function shown(t, word, st) { return (word == "exit" && st == 0) ? sprintf("%.3f", t) : "failed(" word " " st ")" }
BEGIN { printf "%-8s %10s %10s\n", "run", "ours", "SWUpdate" }
{ n++; o[n] = $2; s[n] = $5; ok = ok && $3 == "exit" && $4 == 0 && $6 == "exit" && $7 == 0
  printf "%-8s %10s %10s\n", $1, shown($2, $3, $4), shown($5, $6, $7) }
BEGIN { ok = 1 }
END {
  mo = median(o, n); ms = median(s, n)
  printf "%-8s %10.3f %10.3f\n", "median", mo, ms
  if (ok && ms > 0) printf "ratio ours / SWUpdate (medians): %.2f\n", mo / ms
  else print "ratio: not computed, a run failed"
}'
if grep -v ' installed$' "$res/installed.txt" >/dev/null; then
  echo "WARNING: runs that did not install every image:"
  grep -v ' installed$' "$res/installed.txt"
fi
echo "(ours reads every partition and the volume back after writing; SWUpdate does not.)"

# phases ours|swu FILE...: the time of each phase in each run and the median (ms). A
# phase starts with the console line that marks it and ends where the next one starts.
phases() {
  awk -v kind="$1" '
function dev_of(s) { return match(s, /\/dev\/(mtd|ubi)[0-9_]+/) ? substr(s, RSTART + 5, RLENGTH - 5) : "?" }
function role(d) {
  return d == "mtd4" ? "kernel" : d == "mtd5" ? "program" : d == "mtd6" ? "web plug-in" : d == "ubi0_0" ? "tvconfig" : d
}
function enter(s) { if (!(s in seen)) { seen[s] = 1; order[++rows] = s }; state = s }
function median(a, n,   i, j, x) {
  for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
FNR == 1 {
  run++; prev = 0; erased = 0
  enter(kind == "ours" ? "start: process start to \"Start update process\"" \
                       : "start: process start to \"Software Update started\"")
}
{
  t = $1 + 0; txt = $0; sub(/^ *[0-9.]+ /, "", txt); sub(/\r$/, "", txt)
  gsub(/\033\[[0-9;]*m/, "", txt)
  if (kind == "swu" && state ~ /^start/ && txt !~ /Software Update started/ && txt !~ /^exit /) next
  v[state, run] += t - prev; prev = t
  if (txt ~ /^(exit|signal) [0-9]/) { v["total", run] = t; next }
  if (kind == "swu") {
    if (txt ~ /Software Update started/) enter("checks: UBI scan, reading and checking the package")
    else if (txt ~ /Installation in progress/) enter("install: flash handler (mtd4, mtd5, mtd6)")
    else if (txt ~ /Installing image .* into volume/) enter("install: ubivol handler (tvconfig)")
    else if (txt ~ /SWUPDATE successful/) enter("end: \"successful\" to process exit")
  } else {
    if (txt ~ /^Start update process/) enter("checks: head, table, verification pass, versions")
    else if (!erased && txt ~ /^Image version .*Board version/) enter("checks: plan, services stop, language")
    else if (!erased && txt ~ /^kill cmd killall -9 jffs2_gcd_mtd/) enter("checks: JFFS2 collectors stop")
    else if (!erased && txt ~ /^update .*\.\.\.\.\.\.$/) enter("checks: to the first erase")
    else if (txt ~ /flash_eraseall \/dev\/mtd/) { erased = 1; d = dev_of(txt); enter("erase /dev/" d " (" role(d) ")") }
    else if (txt ~ /^\/usr\/sbin\/(nandwrite|ubiupdatevol) /) { erased = 1; d = dev_of(txt); enter("write /dev/" d " (" role(d) ")") }
    else if (txt ~ /^\[bench\] writer ended/) enter("read-back /dev/" d " (" role(d) ")")
    else if (txt ~ /^Begin write flash, mtd:\/dev\/mtd9/) enter("tvconfig: unmounts, volume lookup")
    else if (txt ~ /^refresh env/) enter("environment refresh")
    else if (txt ~ /^(read back |Write flash over)/) enter("between steps")
    else if (txt ~ /^done!/) enter("end: \"done!\" to process exit")
  }
}
END {
  order[++rows] = "total"
  printf "%-52s", "phase"; for (r = 1; r <= run; r++) printf " %7s", "run " r; printf " %7s\n", "median"
  for (i = 1; i <= rows; i++) {
    s = order[i]
    printf "%-52s", s
    for (r = 1; r <= run; r++) { a[r] = v[s, r] * 1000; printf " %7.1f", a[r] }
    printf " %7.1f\n", median(a, run)
  }
}' "${@:2}"
}
echo
echo "Our phases (ms; the phase runs, each writer's end marked on the console by bench/writer_mark,"
echo "one more process start per write; from the arrival of the console lines):"
files=()
for r in $(seq "$runs"); do files+=("$res/phases.$r.txt"); done
phases ours "${files[@]}"
echo
echo "SWUpdate's phases (ms; the compared runs, from its console messages, which say less):"
files=()
for r in $(seq "$runs"); do files+=("$res/swu.$r.txt"); done
phases swu "${files[@]}"

echo
echo "Process starts in the guest (mean per start; bench/spawn_wall):"
awk -F'|' '{ split($2, f, " ")
  printf "%-74s %7.2f ms wall %7.2f ms CPU", $1, f[1] / 1000, f[2] / 1000
  if (f[3] > 1) printf "  (%d shells a pass)", f[3]
  printf "\n" }' "$res/spawn.txt"
echo
echo "Stamped consoles and logs of every run: $res"
