# Shared checks of the installation scenarios (sourced after /emu/lib.sh).

# pkg_entry PACKAGE INDEX: "offset length" of a sub-image, read from the table.
pkg_entry() {
  local base=$((2052 + $2 * 144 + 128))
  set -- $(od -A n -t u4 -j "$base" -N 8 "$1")
  echo "$2 $1"
}
# holds WHAT PACKAGE INDEX DEVICE: the device starts with the package's sub-image.
holds() {
  set -- "$1" "$2" "$3" "$4" $(pkg_entry "$2" "$3")
  emu_eq "$1" "$(emu_region_sum "$2" "$5" "$6")" "$(emu_device_sum "$4" "$6")"
}
reboots() { cat /emu/state/reboots.log 2>/dev/null | grep -c SIGTERM; }
# writes UTILITY: how often the utility's stand-in has run in this boot.
writes() { grep -c "^$1 " /emu/state/calls.log 2>/dev/null; }
# The component report lines of an output file, one per line.
reports() { grep -o 'update [A-Za-z_]* success!' "$1"; }
# put32 FILE AT VALUE: writes VALUE as 4 little-endian bytes at byte AT of FILE.
put32() {
  local b i=0 bytes=
  while [ $i -lt 4 ]; do
    b=$(( ($3 >> (8 * i)) & 255 ))
    bytes="$bytes\\$(printf %03o $b)"
    i=$((i + 1))
  done
  printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# The partitions and volumes an update may write.
all_unchanged() { for d in mtd1 mtd3 mtd4 mtd5 mtd6 ubi0_0 ubi0_1; do emu_unchanged $d; done; }

# A USB stick: a FAT file system in an image file, loop-mounted at $STICK. stick_mount
# returns 1 when it cannot be made; stick_umount takes it away again.
STICK=/mnt/stick
stick_mount() {
  modprobe loop && modprobe nls_cp437 && modprobe nls_ascii && modprobe vfat &&
    truncate -s 32M /root/stick.img && mkdosfs -n STICK /root/stick.img >/dev/null &&
    mkdir -p "$STICK" && mount -t vfat -o loop /root/stick.img "$STICK"
}
stick_umount() { umount "$STICK" && rm -f /root/stick.img; }

# change_region PACKAGE INDEX: overwrites bytes in the middle of a sub-image in place
# (the file keeps its size).
change_region() {
  set -- "$1" $(pkg_entry "$1" "$2")
  printf 'changed after the check' | dd of="$1" bs=1 seek=$(($2 + $3 / 2)) conv=notrunc 2>/dev/null
}

# The package checks that ended so far (each pass compares the package's checksum with
# the one the verification read computed, and logs both, before it writes anything).
checks_ended() { cat /var/log/update.log 2>/dev/null | grep -c 'Read head crc: '; }

# change_after_check PACKAGE INDEX...: starts (pid in CHANGER) a background process that
# waits for the next line that ends a package check in the log, changes the listed
# sub-images of PACKAGE where it lies, then waits for the NAND writer held with
# emu_hold_next and releases it, so that the writer reads only after the change. Every
# wait is bounded (60 s). /root/changed then reads "changed", "held FILE" (the file the
# writer was given) and "modes FILE-MODE FOLDER-MODE" (octal).
change_after_check() {
  local pkg=$1
  shift
  rm -f /root/changed
  local checks
  checks=$(checks_ended)
  (
    n=0
    while [ "$(checks_ended)" -le "$checks" ]; do
      if [ $n -ge 600 ]; then emu_release nandwrite; exit 1; fi
      sleep 0.1
      n=$((n + 1))
    done
    for i in "$@"; do change_region "$pkg" "$i"; done
    sync
    echo changed > /root/changed
    if emu_wait_held nandwrite 60; then
      f=$(sed -n 's/^nandwrite .* -m //p' /emu/state/calls.log | tail -n 1)
      echo "held $f" >> /root/changed
      echo "modes $(stat -c %a "$f") $(stat -c %a "${f%/*}")" >> /root/changed
    fi
    emu_release nandwrite
  ) &
  CHANGER=$!
}
