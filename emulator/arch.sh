# Sourced by the emulator's scripts: what differs between the emulated recorder's two
# CPUs, x86-64 (amd64, the default) and 32-bit ARM (armhf, the recorder's own CPU).
#
#   emu_arch_of FILE          amd64 or armhf, from the program's ELF header
#   emu_arch_setup ARCH       sets EMU_KVER (kernel release), EMU_KBUILD (headers tree
#                             for modules), EMU_QEMU, EMU_CONSOLE, EMU_MACHINE (qemu
#                             options) and EMU_CC (compiler of the static guest helpers);
#                             for armhf it downloads and unpacks the kernel, its headers
#                             and the guest's utilities into emulator/cache/armhf (apt-get
#                             download + dpkg-deb -x, never installed)
#   emu_make_module DIR       builds the kernel module in DIR for EMU_KVER
#   emu_libs FILE...          "HOSTPATH GUESTPATH" of every shared library the programs
#                             need, and of their dynamic loader
# EMU_CACHE (default emulator/cache) holds the downloads.
emu_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
EMU_CACHE=${EMU_CACHE:-$emu_here/cache}

emu_arch_of() {
  case $(LC_ALL=C readelf -h "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p') in
    ARM) echo armhf ;;
    *) echo amd64 ;;
  esac
}

# The kernel release linux-headers-amd64 stands for ("6.1.0-58-amd64"), its package
# version, or EMU_KVER.
emu_host_kernel() {
  local dep
  dep=$(dpkg-query -W -f='${Depends}' linux-headers-amd64 2>/dev/null || true)
  emu_kver_amd64=$(sed -n 's/^linux-headers-\([^ ,]*\).*/\1/p' <<<"$dep")
  emu_kpkgver=$(sed -n 's/.*(= \([^)]*\)).*/\1/p' <<<"$dep")
}

# emu_fetch DIR PACKAGE...: downloads the packages (once) into DIR/debs and unpacks
# each (once) into DIR/root.
emu_fetch() {
  local dir=$1 p name deb
  shift
  mkdir -p "$dir/debs" "$dir/root"
  for p in "$@"; do
    name=${p%%:*}
    name=${name%%=*}
    deb=$(ls "$dir/debs/${name}_"*.deb 2>/dev/null | head -n 1 || true)
    if [ -z "$deb" ]; then
      echo "arch.sh: downloading $p" >&2
      (cd "$dir/debs" && apt-get download "$p" 2>&1 | grep -v 'unsandboxed' >&2 || true)
      deb=$(ls "$dir/debs/${name}_"*.deb 2>/dev/null | head -n 1 || true)
      [ -n "$deb" ] || { echo "arch.sh: download of $p failed" >&2; return 1; }
    fi
    if [ ! -f "$dir/debs/.$name.unpacked" ]; then
      dpkg-deb -x "$deb" "$dir/root"
      touch "$dir/debs/.$name.unpacked"
    fi
  done
}

emu_arch_setup() {
  EMU_ARCH=$1
  emu_host_kernel
  local base=${emu_kver_amd64%-amd64}
  case $EMU_ARCH in
    amd64)
      EMU_KVER=${EMU_KVER:-$emu_kver_amd64}
      EMU_KBUILD=/lib/modules/$EMU_KVER/build
      EMU_KPKGVER=$emu_kpkgver
      EMU_QEMU=qemu-system-x86_64
      EMU_MACHINE=()
      EMU_CONSOLE=ttyS0
      EMU_CC=gcc
      EMU_MAKE_ARGS=()
      [ -n "$EMU_KVER" ] && [ -d "$EMU_KBUILD" ] || {
        echo "arch.sh: linux-headers-amd64 is not installed (apt-get install linux-headers-amd64)" >&2
        return 1; }
      ;;
    armhf)
      [ -n "$base" ] || { echo "arch.sh: linux-headers-amd64 is not installed" >&2; return 1; }
      EMU_KVER=$base-armmp
      EMU_KPKGVER=$emu_kpkgver
      EMU_QEMU=qemu-system-arm
      EMU_MACHINE=(-M virt,highmem=off -cpu cortex-a15)
      EMU_CONSOLE=ttyAMA0
      EMU_CC=arm-linux-gnueabihf-gcc
      EMU_MAKE_ARGS=(ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf-)
      EMU_SYSROOT=$EMU_CACHE/armhf/root
      # The kernel headers are unpacked, never installed: installing them pulls the
      # native armhf compiler, which replaces the cross compiler's.
      emu_fetch "$EMU_CACHE/armhf" "linux-image-$EMU_KVER:armhf${EMU_KPKGVER:+=$EMU_KPKGVER}" \
        "linux-headers-$EMU_KVER:armhf${EMU_KPKGVER:+=$EMU_KPKGVER}" \
        "linux-headers-$base-common${EMU_KPKGVER:+=$EMU_KPKGVER}" \
        busybox-static:armhf mtd-utils:armhf libubootenv-tool:armhf libubootenv0.1:armhf \
        zlib1g:armhf || return 1
      EMU_KBUILD=$EMU_SYSROOT/usr/src/linux-headers-$EMU_KVER
      # The headers' host programs come from the host's kbuild (linux-headers-amd64).
      local kb
      kb=$(ls -d /usr/lib/linux-kbuild-* 2>/dev/null | head -n 1)
      [ -n "$kb" ] || { echo "arch.sh: no /usr/lib/linux-kbuild-* (linux-headers-amd64)" >&2; return 1; }
      [ -L "$EMU_SYSROOT/usr/lib/${kb##*/}" ] || ln -sfn "$kb" "$EMU_SYSROOT/usr/lib/${kb##*/}"
      echo "include $EMU_SYSROOT/usr/src/linux-headers-$base-common/Makefile" > "$EMU_KBUILD/Makefile"
      ;;
    *) echo "arch.sh: unknown architecture $EMU_ARCH (amd64 or armhf)" >&2; return 1 ;;
  esac
}

emu_make_module() {
  make -s -C "$EMU_KBUILD" M="$1" "${EMU_MAKE_ARGS[@]}" modules
}

# Libraries of armhf programs: the DT_NEEDED names, looked up in the unpacked packages,
# then in the host's armhf multiarch folders (the libraries the cross build linked
# against). A library found in neither is downloaded: the package that holds its amd64
# twin, for armhf.
emu_arm_find() {
  local name=$1 d
  for d in "$EMU_SYSROOT/usr/lib/arm-linux-gnueabihf" "$EMU_SYSROOT/lib/arm-linux-gnueabihf" \
           /usr/lib/arm-linux-gnueabihf /lib/arm-linux-gnueabihf; do
    if [ -e "$d/$name" ]; then echo "$d/$name"; return 0; fi
  done
  return 1
}
emu_libs() {
  if [ "${EMU_ARCH:-amd64}" = amd64 ]; then
    local f lib
    for f in "$@"; do
      for lib in $(ldd "$f" 2>/dev/null | grep -o '/[^ ]*' || true); do echo "$lib $lib"; done
    done
    return 0
  fi
  local -A done_=()
  local todo=("$@") f n path twin pkg interp
  while [ ${#todo[@]} -gt 0 ]; do
    f=${todo[0]}
    todo=("${todo[@]:1}")
    interp=$(LC_ALL=C readelf -l "$f" 2>/dev/null | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    if [ -n "$interp" ] && [ -z "${done_[$interp]:-}" ]; then
      done_[$interp]=1
      path=$(emu_arm_find "$(basename "$interp")") || { echo "arch.sh: no $interp" >&2; return 1; }
      echo "$path $interp"
    fi
    for n in $(LC_ALL=C readelf -d "$f" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [ -z "${done_[$n]:-}" ] || continue
      done_[$n]=1
      if ! path=$(emu_arm_find "$n"); then
        twin=$(ldconfig -p | awk -v n="$n" '$1 == n && /x86-64/ { print $NF; exit }')
        pkg=$([ -n "$twin" ] && dpkg -S "$(readlink -f "$twin")" 2>/dev/null | head -n 1 | cut -d: -f1)
        [ -n "$pkg" ] && emu_fetch "$EMU_CACHE/armhf" "$pkg:armhf" >&2
        path=$(emu_arm_find "$n") || { echo "arch.sh: no armhf $n" >&2; return 1; }
      fi
      echo "$path /usr/lib/arm-linux-gnueabihf/$n"
      todo+=("$path")
    done
  done
}
