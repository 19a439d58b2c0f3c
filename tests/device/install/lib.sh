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
