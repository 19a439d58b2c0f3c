#!/bin/bash
# Builds the emulated recorder's boot image: Debian's kernel (downloaded, unpacked, not
# installed) and a base initramfs with busybox-static, the flash and UBI modules, the
# board firmware module, mtd-utils, the device utilities' stand-ins and the boot script.
#
#   emulator/build.sh [--arch amd64|armhf] [OUTDIR]
#                                     (default: amd64, emulator/out or emulator/out-armhf)
#
# Produces OUTDIR/vmlinuz and OUTDIR/base.cpio.gz. The kernel package is kept in
# emulator/cache/, so later builds need no network. The kernel is the one that matches
# the installed linux-headers-amd64 (the board module is built against those headers).
# With --arch armhf the device is the recorder's own CPU (qemu-system-arm -M virt):
# Debian's armmp kernel of the same version, its headers, busybox-static, mtd-utils and
# libubootenv-tool for armhf, all downloaded and unpacked (emulator/arch.sh), never
# installed; the board module and an mtdram stand-in are cross-built.
# The project's own binaries (update, mkpkg) are not part of the base image: the
# scenario runner adds them, with the scenarios, as a second initramfs archive.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arch=amd64
if [ "${1:-}" = --arch ]; then arch=$2; shift 2; fi
default_out=$here/out
[ "$arch" = amd64 ] || default_out=$here/out-$arch
out=${1:-$default_out}
cache=$here/cache
mkdir -p "$out" "$cache"

log() { echo "build.sh: $*"; }
# shellcheck source=emulator/arch.sh
. "$here/arch.sh"
emu_arch_setup "$arch"
kver=$EMU_KVER
log "kernel $kver ($arch)"

if [ "$arch" = amd64 ]; then
  # --- kernel package: download once, unpack once
  deb=$(ls "$cache"/linux-image-"$kver"_*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    log "downloading linux-image-$kver ${EMU_KPKGVER}"
    (cd "$cache" && apt-get download "linux-image-$kver${EMU_KPKGVER:+=$EMU_KPKGVER}" 2>&1 |
       grep -v 'unsandboxed' || true)
    deb=$(ls "$cache"/linux-image-"$kver"_*.deb 2>/dev/null | head -n 1 || true)
    [ -n "$deb" ] || { echo "build.sh: download of linux-image-$kver failed" >&2; exit 1; }
  fi
  kroot=$cache/kroot-$kver
  if [ ! -f "$kroot/boot/vmlinuz-$kver" ]; then
    log "unpacking $(basename "$deb")"
    rm -rf "$kroot"
    mkdir -p "$kroot"
    dpkg-deb -x "$deb" "$kroot"
  fi
  # Host utilities for the guest: the installed amd64 ones.
  guest_root=
else
  # Kernel, busybox, mtd-utils and fw_printenv: the armhf packages unpacked by arch.sh.
  kroot=$EMU_SYSROOT
  guest_root=$EMU_SYSROOT
fi
cp "$kroot/boot/vmlinuz-$kver" "$out/vmlinuz"
[ "$(cat "$out/arch" 2>/dev/null)" = "$arch" ] || echo "$arch" > "$out/arch"  # helpers rebuilt on a change

# --- board module, against the headers of the same kernel
mkdir -p "$out/board_module"
cp "$here"/board_module/{Kbuild,Makefile,board_emu.c} "$out/board_module/"
log "board module"
emu_make_module "$out/board_module" >/dev/null 2>"$out/board_module/build.err" || {
  cat "$out/board_module/build.err" >&2; exit 1; }
# The NOR-like device where the kernel has no mtdram.
extra_modules=("$out/board_module/board_emu.ko")
if [ "$arch" != amd64 ]; then
  mkdir -p "$out/ramnor"
  cp "$here/../tests/device/mtd_testdev/mtd_ramnor.c" "$out/ramnor/"
  echo "obj-m := mtd_ramnor.o" > "$out/ramnor/Kbuild"
  emu_make_module "$out/ramnor" >/dev/null 2>"$out/ramnor/build.err" || {
    cat "$out/ramnor/build.err" >&2; exit 1; }
  extra_modules+=("$out/ramnor/mtd_ramnor.ko")
fi

# --- guest helpers (static, our own)
for prog in emu_init emu_erase emu_service emu_markbad; do
  src=$here/guest/$prog.c
  if [ ! -x "$out/$prog" ] || [ "$src" -nt "$out/$prog" ] || [ "$out/arch" -nt "$out/$prog" ]; then
    $EMU_CC -static -O2 -Wall -Wextra -Werror -o "$out/$prog" "$src"
  fi
done
# The fault sweep's fault point, preloaded into the dynamic programs of an update run.
if [ ! -f "$out/emu_fault.so" ] || [ "$here/guest/emu_fault.c" -nt "$out/emu_fault.so" ] ||
   [ "$out/arch" -nt "$out/emu_fault.so" ]; then
  $EMU_CC -shared -fPIC -O2 -Wall -Wextra -Werror -o "$out/emu_fault.so" \
    "$here/guest/emu_fault.c" -ldl
fi

# --- boot environment image: CRC-32 + NUL-separated name=value, 64 KiB, zero fill
mkenvimage -s 65536 -p 0 -o "$out/env.bin" "$here/guest/env.txt"

# --- the root file system
root=$out/root
rm -rf "$root"
mkdir -p "$root"/{usr/bin,usr/sbin,usr/lib/mtd-utils,usr/lib64,etc,proc,sys,dev,tmp,var,root,emu/scenarios,emu/data,mnt}
ln -s usr/bin "$root/bin"
ln -s usr/sbin "$root/sbin"
ln -s usr/lib "$root/lib"
ln -s usr/lib64 "$root/lib64"

# copy_libs FILE...: the shared libraries the programs need, at their own paths (under
# /usr: the image's /lib is a link to usr/lib).
copy_libs() {
  local host guest
  while read -r host guest; do
    [ -n "$host" ] || continue
    case $guest in /lib/* | /lib64/*) guest=/usr$guest ;; esac
    [ -e "$root$guest" ] || { mkdir -p "$(dirname "$root$guest")"; cp -L "$host" "$root$guest"; }
  done < <(emu_libs "$@")
}

cp "$guest_root/bin/busybox" "$root/usr/bin/busybox"
for applet in $(/bin/busybox --list-full); do
  target=$root/$applet
  target=${target/\/bin\//\/usr\/bin\/}
  target=${target/\/sbin\//\/usr\/sbin\/}
  case $target in "$root/usr/"*) ;; *) target=$root/usr/${applet#*/}; esac
  mkdir -p "$(dirname "$target")"
  [ -e "$target" ] || ln -s /usr/bin/busybox "$target"
done
ln -s busybox "$root/usr/bin/sh" 2>/dev/null || true

# mtd-utils: the UBI tools as they are; nandwrite, nanddump and ubiupdatevol under
# /usr/lib/mtd-utils behind the device's own command forms (guest/sbin).
for t in ubiattach ubidetach ubimkvol ubirmvol ubinfo ubiformat mtdinfo; do
  rm -f "$root/usr/sbin/$t"
  cp "$guest_root/usr/sbin/$t" "$root/usr/sbin/$t"
done
for t in nandwrite nanddump ubiupdatevol; do
  cp "$guest_root/usr/sbin/$t" "$root/usr/lib/mtd-utils/$t"
done
cp "$out/emu_erase" "$root/usr/lib/mtd-utils/emu_erase"
cp "$out/emu_markbad" "$root/usr/lib/mtd-utils/emu_markbad"
cp "$out/emu_fault.so" "$root/usr/lib/emu_fault.so"
copy_libs "$root"/usr/sbin/ubi* "$root"/usr/lib/mtd-utils/nand*
for t in fw_printenv fw_setenv; do
  cp "$guest_root/usr/bin/$t" "$root/usr/bin/$t" 2>/dev/null || cp "$guest_root/usr/sbin/$t" "$root/usr/bin/$t"
done
copy_libs "$root/usr/bin/fw_printenv"
for t in "$here"/guest/sbin/*; do
  rm -f "$root/usr/sbin/$(basename "$t")"
  cp "$t" "$root/usr/sbin/"
done
for s in daemon core boardagent; do
  cp "$out/emu_service" "$root/usr/bin/$s"
done

# kernel modules: the ones the board needs and what they depend on; loop and vfat for
# a USB stick's FAT file system in an image file
mods="nandsim ubi mtdram block2mtd virtio_blk virtio_pci virtio_mmio loop vfat nls_cp437 nls_ascii"
moddir=$kroot/lib/modules/$kver
declare -A seen=()
add_module() {
  local name=$1 path deps d
  [ -z "${seen[$name]:-}" ] || return 0
  seen[$name]=1
  path=$(find "$moddir/kernel" -name "$name.ko*" -print -quit)
  if [ -z "$path" ]; then
    path=$(find "$moddir/kernel" -name "${name//_/-}.ko*" -print -quit)
  fi
  [ -n "$path" ] || return 0   # built in
  mkdir -p "$root/lib/modules/$kver/$(dirname "${path#$moddir/}")"
  cp "$path" "$root/lib/modules/$kver/${path#$moddir/}"
  deps=$(/sbin/modinfo -F depends "$path" | tr ',' ' ')
  for d in $deps; do add_module "$d"; done
}
for m in $mods; do add_module "$m"; done
mkdir -p "$root/lib/modules/$kver/extra"
cp "${extra_modules[@]}" "$root/lib/modules/$kver/extra/"
cp "$moddir"/modules.builtin* "$moddir"/modules.order "$root/lib/modules/$kver/" 2>/dev/null || true
/sbin/depmod -b "$root/usr" "$kver" 2>/dev/null || /sbin/depmod -b "$root" "$kver"

# board files and the boot script
cp "$out/emu_init" "$root/init"
cp "$here/guest/rc.sh" "$here/guest/lib.sh" "$root/emu/"
cp "$out/env.bin" "$root/emu/env.bin"
cp "$here/guest/version.txt" "$root/.version"
echo "root:x:0:0:root:/root:/bin/sh" > "$root/etc/passwd"
echo "root:x:0:" > "$root/etc/group"
: > "$root/etc/fstab"

log "initramfs"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -1 > "$out/base.cpio.gz")
log "done: $out/vmlinuz $out/base.cpio.gz ($(du -h "$out/base.cpio.gz" | cut -f1))"
