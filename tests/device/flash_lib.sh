# Shared helpers of the flash device scenarios (sourced after /emu/lib.sh, in the guest
# as /emu/data/flash_lib.sh).

# mtd_named NAME: the character device of the MTD whose /proc/mtd name is NAME.
mtd_named() { echo "/dev/$(grep "\"$1\"" /proc/mtd | cut -d: -f1)"; }

# ff_file FILE SIZE: a file of SIZE bytes 0xff (erased flash).
ff_file() { head -c "$2" /dev/zero | tr '\000' '\377' > "$1"; }

# pattern_file FILE TEXT SIZE: a recognisable fill.
pattern_file() { yes "$2" | head -c "$3" > "$1"; }

# part FILE OFFSET LENGTH: md5 of a part of a file or device (whole reads, no seeks).
part() { tail -c +$(($2 + 1)) "$1" | head -c "$3" | md5sum | cut -d' ' -f1; }

# check_part WHAT DEVICE_COPY OFFSET LENGTH EXPECTED_FILE EXPECTED_OFFSET
check_part() {
  emu_eq "$1" "$(part "$5" "$6" "$4")" "$(part "$2" "$3" "$4")"
}

# run_tool OUT ERR CMD...: runs a command, stdout to OUT, stderr to ERR; leaves RC.
run_tool() {
  out=$1 err=$2
  shift 2
  "$@" > "$out" 2> "$err"
  RC=$?
}

# erase_lines BLOCK_KIB TOTAL_BYTES BAD_OFFSETS...: flash_eraseall's exact standard
# output for a device of TOTAL_BYTES with the given bad block offsets.
erase_lines() {
  kib=$1 total=$2 step=$(($1 * 1024))
  shift 2
  start=0
  while [ $start -lt $total ]; do
    bad=0
    for b in "$@"; do [ "$b" -eq $start ] && bad=1; done
    if [ $bad = 1 ]; then
      printf 'update: \nSkipping bad block at 0x%08x\n' $start
    else
      printf '\rErasing %u Kibyte @ %x - %2u%% complete.' "$kib" $start $((start * 100 / total))
    fi
    start=$((start + step))
  done
  printf '\rErasing %u Kibyte @ %x - %2u%% complete.\n' "$kib" $total 100
}
