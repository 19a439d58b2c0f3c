#!/bin/bash
# Boots the emulated recorder once and runs a batch of scenario scripts on it.
#
#   emulator/run-scenarios.sh [OPTIONS] OUTDIR SCENARIO.sh...
#
#   --arch ARCH       the device's CPU: amd64 (qemu-system-x86_64) or armhf (qemu-system-arm
#                     -M virt, the recorder's own CPU); default: the update binary's
#   --build DIR       the build tree whose install goes into the image: its component
#                     runtime, installed with DESTDIR and the prefix /usr as a firmware
#                     build installs it, must hold /usr/bin/update (default:
#                     $UPDATE_BUILD_DIR, else build/ of the source tree)
#   --mkpkg PATH      the package tool to install as /usr/bin/mkpkg (default: $MKPKG_BIN,
#                     if set)
#   --data DIR        copied into the guest as /emu/data (packages, images, ...)
#   --keys DIR        public keys put into the image's package key folder /etc/update/keys
#   --env WORD        the kernel command line's ENV= value: NAND (default), EMMC, SERIAL,
#                     or none (no ENV= at all)
#   --badblocks LIST  nandsim erase blocks to mark bad (absolute block numbers, commas)
#   --timeout SECS    bound of one scenario inside the guest (default 120)
#   --mem MIB         guest memory (default 512)
#   --live            also show the device's console while it runs
#   --no-checksums    skip the partition checksums (before.md5 and after.md5 stay empty)
#   --shell           an interactive shell on the device's console instead of the batch
#                     (no time bound; "poweroff -f" ends it); scenarios may be omitted
#
# Scenarios run in the given order on one boot; the device's flash carries over from one
# to the next. For each scenario OUTDIR/results/NAME/ holds: status (exit status),
# output.txt (its console output), update.log, update_rate.log, download_stat.log (when
# the tool wrote them), before.md5 and after.md5 (checksums of every MTD partition and
# UBI volume), state/ (reboots.log: one SIGTERM line per reboot request to PID 1;
# calls.log: the device utilities' command lines; loadtools/, flash_tool/: what they
# got), hal_nvram.log (nvram records so far), rmc.before/rmc.after (reset requests).
# OUTDIR/console.log is the whole serial console; OUTDIR/install/ is the build's install
# that the image got (OUTDIR/install.log the install's output).
#
# Exit status: 0 when every scenario exited 0, 1 when one failed or did not report, 77
# when the device cannot run here (not root, no QEMU, no kernel headers).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)

build_dir=${UPDATE_BUILD_DIR:-$src/build}
mkpkg_bin=${MKPKG_BIN:-}
data=
keys=
envword=NAND
badblocks=
timeout=120
mem=512
live=0
checksums=1
shell=0
arch=
while [ $# -gt 0 ]; do
  case $1 in
    --arch) arch=$2; shift 2 ;;
    --build) build_dir=$2; shift 2 ;;
    --mkpkg) mkpkg_bin=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --env) envword=$2; shift 2 ;;
    --badblocks) badblocks=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --mem) mem=$2; shift 2 ;;
    --live) live=1; shift ;;
    --no-checksums) checksums=0; shift ;;
    --shell) shell=1; shift ;;
    --) shift; break ;;
    -*) echo "run-scenarios.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt $((2 - shell)) ]; then
  sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
outdir=$1
shift
# Options a scenario asks for in a line "# emu-options: ..." near its top.
for s in "$@"; do
  extra=$(head -n 5 "$s" | sed -n 's/^# emu-options: //p')
  # shellcheck disable=SC2086
  set -- $extra -- "$@"
  while [ "${1:-}" != -- ]; do
    case $1 in
      --badblocks) badblocks=$2; shift 2 ;;
      --env) envword=$2; shift 2 ;;
      --timeout) timeout=$2; shift 2 ;;
      --mem) mem=$2; shift 2 ;;
      *) echo "run-scenarios.sh: $s: unknown emu-option $1" >&2; exit 2 ;;
    esac
  done
  shift
done

if [ "$(id -u)" != 0 ]; then echo "device tests need root; skipped"; exit 77; fi
if [ ! -f "$build_dir/cmake_install.cmake" ]; then echo "run-scenarios.sh: no build tree at $build_dir" >&2; exit 1; fi
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
rm -rf "$outdir/install" "$outdir/stage" "$outdir/results" "$outdir/console.log"
# The image takes the tool from the build's install, as a firmware build does, so the
# install rules decide what the device holds. OUTDIR/install keeps what was installed.
if ! DESTDIR=$outdir/install cmake --install "$build_dir" --component runtime --prefix /usr \
     >"$outdir/install.log" 2>&1; then
  cat "$outdir/install.log" >&2
  echo "run-scenarios.sh: the install of $build_dir failed" >&2
  exit 1
fi
update_bin=$outdir/install/usr/bin/update
if [ ! -x "$update_bin" ]; then
  echo "run-scenarios.sh: the install of $build_dir (component runtime) holds no /usr/bin/update" >&2
  exit 1
fi
echo "run-scenarios.sh: the image holds the install of $build_dir:" \
  "$(cd "$outdir/install" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort | tr '\n' ' ')"
. "$here/arch.sh"
[ -n "$arch" ] || arch=$(emu_arch_of "$update_bin")
case $arch in
  amd64) qemu=qemu-system-x86_64 machine=() console=ttyS0 ;;
  armhf) qemu=qemu-system-arm machine=(-M virt,highmem=off -cpu cortex-a15) console=ttyAMA0 ;;
  *) echo "run-scenarios.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
if ! command -v $qemu >/dev/null; then echo "$qemu missing; skipped"; exit 77; fi
# QEMU emulates the ARM CPU instruction by instruction (no KVM): twice the time bounds.
[ "$arch" = amd64 ] || timeout=$((timeout * 2))

if [ "$arch" = amd64 ]; then img=${EMU_IMAGE_DIR:-$here/out}; else img=${EMU_IMAGE_DIR:-$here/out-$arch}; fi
if [ ! -f "$img/base.cpio.gz" ] || [ ! -f "$img/vmlinuz" ] ||
   [ -n "$(find "$here/guest" "$here/board_module" "$here/build.sh" "$here/arch.sh" "$src/tests/device/mtd_testdev/mtd_ramnor.c" -newer "$img/base.cpio.gz" 2>/dev/null | head -n 1)" ]; then
  mkdir -p "$here/cache"
  if ! flock "$here/cache/.build.lock" bash "$here/build.sh" --arch "$arch" "$img"; then
    echo "run-scenarios.sh: image build failed" >&2
    exit 1
  fi
fi

stage=$outdir/stage
mkdir -p "$stage/usr/bin" "$stage/emu/scenarios" "$stage/emu/data"

# The installed files and the shared libraries the programs among them need (at their
# own paths).
emu_arch_setup "$arch" >/dev/null || exit 1
copy_libs() { # copy_libs FILE: the libraries FILE needs
  local host guest
  while read -r host guest; do
    [ -n "$host" ] || continue
    [ -e "$stage$guest" ] || { mkdir -p "$(dirname "$stage$guest")"; cp -L "$host" "$stage$guest"; }
  done < <(emu_libs "$1")
}
copy_prog() { # copy_prog FILE GUESTPATH
  cp -L "$1" "$stage$2"
  copy_libs "$1"
}
cp -a "$outdir/install/." "$stage/"
while IFS= read -r -d '' f; do
  LC_ALL=C readelf -h "$f" >/dev/null 2>&1 && copy_libs "$f"
done < <(find "$outdir/install" -type f -print0)
# libcurl and libcrypto are not linked: the cloud transport and the signature check open
# them on first use, so the tool's own list does not name them. They come for the guest's
# architecture, with what they need.
copy_loaded_lib() { # copy_loaded_lib SONAME
  local path guest host
  if [ "$arch" = amd64 ]; then
    path=$(ldconfig -p 2>/dev/null | awk -v n="$1" '$1 == n && /x86-64/ { print $NF; exit }')
    guest=$path
  else
    path=$(emu_arm_find "$1") || path=
    guest=/usr/lib/arm-linux-gnueabihf/$1
  fi
  [ -n "$path" ] || { echo "run-scenarios: no $1 for $arch (its feature fails on the device)" >&2; return 0; }
  [ -e "$stage$guest" ] || { mkdir -p "$(dirname "$stage$guest")"; cp -L "$path" "$stage$guest"; }
  while read -r host guest; do
    [ -n "$host" ] || continue
    [ -e "$stage$guest" ] || { mkdir -p "$(dirname "$stage$guest")"; cp -L "$host" "$stage$guest"; }
  done < <(emu_libs "$path")
}
copy_loaded_lib libcurl.so.4
copy_loaded_lib libcrypto.so.3
if [ -n "$keys" ]; then
  mkdir -p "$stage/etc/update/keys"
  cp "$keys"/* "$stage/etc/update/keys/"
fi
# The package tool is a host tool; the device gets it only when it runs there.
if [ -n "$mkpkg_bin" ] && [ "$(emu_arch_of "$mkpkg_bin")" = "$arch" ]; then
  copy_prog "$mkpkg_bin" /usr/bin/mkpkg
fi
# The base image has /lib -> usr/lib; libraries found under /lib go there too.
for d in lib lib64; do
  if [ -d "$stage/$d" ]; then
    mkdir -p "$stage/usr/$d"
    cp -a "$stage/$d/." "$stage/usr/$d/"
    rm -rf "${stage:?}/$d"
  fi
done
[ -n "$data" ] && cp -a "$data/." "$stage/emu/data/"
i=0
names=()
for s in "$@"; do
  i=$((i + 1))
  name=$(printf '%02d-%s' "$i" "$(basename "$s" .sh)")
  names+=("$name")
  cp "$s" "$stage/emu/scenarios/$name.sh"
done
(cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -1) > "$outdir/overlay.cpio.gz"
cat "$img/base.cpio.gz" "$outdir/overlay.cpio.gz" > "$outdir/initrd.gz"
rm -rf "$stage" "$outdir/overlay.cpio.gz"

truncate -s 0 "$outdir/results.img"
truncate -s 64M "$outdir/results.img"

append="console=$console quiet panic=-1 emu.timeout=$timeout"
[ "$envword" != none ] && append="$append ENV=$envword"
[ -n "$badblocks" ] && append="$append emu.badblocks=$badblocks"
[ $checksums = 0 ] && append="$append emu.checksums=0"
if [ $shell = 1 ]; then
  exec $qemu "${machine[@]}" -m "$mem" -nographic -no-reboot -nic none \
    -kernel "$img/vmlinuz" -initrd "$outdir/initrd.gz" -append "$append emu.shell=1" \
    -drive "file=$outdir/results.img,format=raw,if=virtio"
fi

# Hard bound of the whole boot: set-up, every scenario at its bound, the collection.
hard=$((90 + ${#names[@]} * (timeout + 30)))
echo "run-scenarios.sh: booting the device (${#names[@]} scenario(s), at most ${hard}s)"
boot() {
  timeout -s KILL "$hard" $qemu "${machine[@]}" -m "$mem" -nographic -no-reboot -nic none \
    -kernel "$img/vmlinuz" -initrd "$outdir/initrd.gz" -append "$append" \
    -drive "file=$outdir/results.img,format=raw,if=virtio" </dev/null 2>&1
}
if [ $live = 1 ]; then
  boot | tee "$outdir/console.log" | sed -u 's/\x1b[[0-9;?]*[a-zA-Z]//g; s/\x1bc//g; s/\r$//'
  qrc=${PIPESTATUS[0]}
else
  boot >"$outdir/console.log"
  qrc=$?
fi
[ $qrc -eq 137 ] && echo "run-scenarios.sh: the device did not stop within ${hard}s; killed"

# The archive comes from the device, where the tool under test ran as root: take only
# the results folder, owned by us, without the modes' special bits.
tar -xf "$outdir/results.img" -C "$outdir" --no-same-owner --no-same-permissions results 2>/dev/null
rm -f "$outdir/results.img" "$outdir/initrd.gz"

fails=0
for name in "${names[@]}"; do
  d=$outdir/results/$name
  if [ -f "$d/status" ]; then
    st=$(cat "$d/status")
  else
    st=none
  fi
  if [ "$st" = 0 ]; then
    echo "PASS $name"
  else
    echo "FAIL $name (status $st)"
    fails=$((fails + 1))
    if [ $live = 0 ] && [ -f "$d/output.txt" ]; then
      sed 's/^/    | /' "$d/output.txt" | tail -n 40
    fi
  fi
done
if [ $fails -gt 0 ]; then
  if [ $live = 0 ]; then
    echo "--- console (last lines)"
    tail -n 30 "$outdir/console.log"
  fi
  exit 1
fi
exit 0
