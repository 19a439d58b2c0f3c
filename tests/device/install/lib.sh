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
