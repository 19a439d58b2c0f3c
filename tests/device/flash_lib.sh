# Shared helpers of the flash device scenarios (sourced after /emu/lib.sh, in the guest
# as /emu/data/flash_lib.sh).

# mtd_named NAME: the character device of the MTD whose /proc/mtd name is NAME.
mtd_named() { echo "/dev/$(grep "\"$1\"" /proc/mtd | cut -d: -f1)"; }

# ff_file FILE SIZE: a file of SIZE bytes 0xff (erased flash). Doubled with cat and cut
# to size: byte-wise pipes are slow in the emulated machine.
ff_file() {
  printf '\377' > "$1"
  while [ "$(wc -c < "$1")" -lt "$2" ]; do cat "$1" "$1" > "$1.2" && mv "$1.2" "$1"; done
  truncate -s "$2" "$1"
}

# pattern_file FILE TEXT SIZE: a recognisable fill.
pattern_file() { yes "$2" | head -c "$3" > "$1"; }

# check_part WHAT FILE OFFSET LENGTH EXPECTED_FILE EXPECTED_OFFSET: LENGTH bytes of FILE
# from OFFSET equal those of EXPECTED_FILE from EXPECTED_OFFSET.
check_part() {
  if [ "$4" -eq 0 ]; then emu_ok "$1 (empty)"; return; fi
  if [ $(($(wc -c < "$2") - $3)) -lt "$4" ] || [ $(($(wc -c < "$5") - $6)) -lt "$4" ]; then
    emu_bad "$1: fewer than $4 bytes to compare"
  elif diff=$(cmp -n "$4" "$2" "$5" "$3" "$6" 2>&1); then
    emu_ok "$1"
  else
    emu_bad "$1: $diff"
  fi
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

# The dispatcher through /emu/data/flash_probe on the package /tmp/Program.bin:
#   dispatch KIND DEVICE FILE_OFFSET LENGTH FLASH_OFFSET [INNER_VERSION]
# leaves the probe's output in /tmp/w.out and /tmp/w.err, its result in RESULT, the
# number of retry pauses in PAUSES, this call's utility calls in CALLS and its log
# records in /tmp/w.log.
dispatch() {
  rm -f /emu/state/calls.log /var/log/update.log
  /emu/data/flash_probe write "$2" /tmp/Program.bin "$1" "$3" "$4" "$5" "${6:-}" > /tmp/w.out 2> /tmp/w.err
  RESULT=$(tail -n 1 /tmp/w.out)
  PAUSES=$(grep -c '^\[pause 1\]$' /tmp/w.out)
  CALLS=$(cat /emu/state/calls.log 2>/dev/null)
  cp /var/log/update.log /tmp/w.log 2>/dev/null || : > /tmp/w.log
}

# sums FILE DEVICES...: "md5 name" of each device, whole.
sums() {
  f=$1
  shift
  for d in "$@"; do echo "$(md5sum < "$d" | cut -d' ' -f1) $d"; done > "$f"
}
# changed_between A B: the devices (second column) whose sums (first column) differ
# between two lists, sorted, on one line.
changed_between() {
  awk 'NR == FNR { sum[$2] = $1; next } sum[$2] != $1 { print $2 }' "$1" "$2" | sort | tr '\n' ' ' | sed 's/ $//'
}
