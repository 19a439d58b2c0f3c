# The flashcp and flash_eraseall applets of the real binary where no MTD is needed:
# usage, option values, operands that cannot be opened, devices that are not MTD. Each
# failure is one "update: " line on standard error (or the usage) and exit status 1, and
# the would-be device is left untouched.
source "$SANDBOX_LIB"
U=$UPDATE_BIN
usage="Usage: flashcp [-v] -g file_offset -l file_length -o flash_offset"

head -c 20000 /dev/urandom > /tmp/image
head -c 65536 /dev/zero | tr '\0' '\377' > /tmp/fake_dev
sum=$(md5sum < /tmp/fake_dev)
: > /tmp/empty
long=/tmp/$(printf 'a%.0s' $(seq 1 295))
deep=/tmp$(for i in 1 2 3 4 5 6; do printf '/%s' "$(printf 'b%.0s' $(seq 1 49))"; done)

# ARGS | stdout | stderr  (one case per line; "-" for empty output)
while IFS='|' read -r args out err; do
  # shellcheck disable=SC2086
  sb_run "$U" $args
  sb_eq "[$args] exit status" 1 "$SB_RC"
  sb_eq "[$args] stderr" "$err" "$SB_ERR"
  sb_eq "[$args] stdout" "$([ "$out" = - ] || printf '%s' "$out")" "$SB_OUT"
done <<EOT
flashcp -v /tmp/image /tmp/fake_dev|-|update: /tmp/fake_dev is not a MTD flash device
flashcp -x /tmp/image /tmp/fake_dev|-|$usage
flashcp /tmp/image /tmp/fake_dev -g|-|$usage
flashcp -l|-|$usage
flashcp|-|update: can't open '' (error No such file or directory)
flashcp /tmp/image|-|update: can't open '' (error No such file or directory)
flashcp /tmp/missing /tmp/fake_dev|-|update: can't open '/tmp/missing' (error No such file or directory)
flashcp /tmp/image /tmp/missing_dev|-|update: can't open '/tmp/missing_dev' (error No such file or directory)
flashcp /tmp/image $long|-|update: can't open '$long' (error File name too long)
flashcp /tmp/image $deep|-|update: can't open '$deep' (error No such file or directory)
flashcp /tmp/image /tmp/fake_dev|-|update: /tmp/fake_dev is not a MTD flash device
flashcp /tmp/image /tmp/fake_dev extra operands|-|update: /tmp/fake_dev is not a MTD flash device
flashcp /tmp/empty /tmp/fake_dev|-|update: /tmp/fake_dev is not a MTD flash device
flashcp /tmp/image /dev/null|-|update: /dev/null is not a MTD flash device
flashcp -l 0xFFFFFFFF /tmp/image /tmp/fake_dev|-|update: /tmp/fake_dev is not a MTD flash device
flashcp -g 0x40000 -o 010 /tmp/image /tmp/fake_dev|-|update: /tmp/fake_dev is not a MTD flash device
flashcp -g abc /tmp/image /tmp/fake_dev|-|update: invalid number 'abc'
flashcp -l 12k /tmp/image /tmp/fake_dev|-|update: invalid number '12k'
flashcp -o -1 /tmp/image /tmp/fake_dev|-|update: invalid number '-1'
flashcp -o 0x100000000 /tmp/image /tmp/fake_dev|-|update: invalid number '0x100000000'
flashcp -g  /tmp/image /tmp/fake_dev|-|update: invalid number '/tmp/image'
flash_eraseall|-|update: can't open '' (error No such file or directory)
flash_eraseall /tmp/missing|-|update: can't open '/tmp/missing' (error No such file or directory)
flash_eraseall $long|-|update: can't open '$long' (error File name too long)
flash_eraseall /tmp/fake_dev|-|update: /tmp/fake_dev: not a char device
flash_eraseall /tmp|-|update: can't open '/tmp' (error Is a directory)
flash_eraseall /dev/null|-|update: ioctl 0x80204d01 failed (error Inappropriate ioctl for device)
EOT
sb_eq "the fake device is untouched" "$sum" "$(md5sum < /tmp/fake_dev)"

# Help: the usage with the operands and the exit statuses on standard output, status 0,
# nothing opened, whatever else stands on the line. ARGS | first line
statuses=$'  0  \n  1  '
while IFS='|' read -r args first; do
  # shellcheck disable=SC2086
  sb_run "$U" $args
  sb_eq "[$args] exit status and stderr" "0|" "$SB_RC|$SB_ERR"
  sb_eq "[$args] usage" "$first" "$(printf '%s\n' "$SB_OUT" | head -n 1)"
  sb_contains "[$args] exit statuses" "$statuses" "$(printf '%s\n' "$SB_OUT" | sed -n '/^Exit status:/,$s/^\(  [01]  \).*/\1/p')"
done <<EOT
flashcp -h|$usage FILE DEVICE
flashcp --help|$usage FILE DEVICE
flashcp -g 1 -h /tmp/image /tmp/fake_dev|$usage FILE DEVICE
flashcp /tmp/image /tmp/fake_dev --help|$usage FILE DEVICE
flash_eraseall -h|Usage: flash_eraseall DEVICE
flash_eraseall --help|Usage: flash_eraseall DEVICE
flash_eraseall --help /tmp/fake_dev|Usage: flash_eraseall DEVICE
EOT
sb_eq "the fake device is untouched by help" "$sum" "$(md5sum < /tmp/fake_dev)"

# A closed standard descriptor is given to /dev/null before anything is opened: the
# device never takes descriptor 1 or 2 and receives no console text. The closing is done
# by exec inside the tool's own process. command|closed|exit|stderr
while IFS='|' read -r args closed rc err; do
  cp /tmp/fake_dev /tmp/dev_copy
  # shellcheck disable=SC2086
  sh -c "exec \"\$0\" $args $closed" "$U" </dev/null >/dev/null 2>/tmp/closed.err
  got=$?
  sb_eq "[$args $closed] exit status" "$rc" "$got"
  sb_eq "[$args $closed] the device is untouched" "$sum" "$(md5sum < /tmp/dev_copy)"
  [ "$err" = - ] || sb_eq "[$args $closed] stderr" "$err" "$(cat /tmp/closed.err)"
done <<'EOT'
flash_eraseall /tmp/dev_copy|2>&-|1|-
flash_eraseall /tmp/dev_copy|>&- 2>&-|1|-
flash_eraseall /tmp/dev_copy|<&- >&-|1|update: /tmp/dev_copy: not a char device
flashcp /tmp/image /tmp/dev_copy|>&- 2>&-|1|-
flashcp /tmp/image /tmp/dev_copy|2>&-|1|-
flashcp /tmp/image /tmp/dev_copy|<&- >&-|1|update: /tmp/dev_copy is not a MTD flash device
EOT

# The first operand is the device; further operands are ignored.
sb_run "$U" flash_eraseall /tmp/fake_dev /dev/null
sb_eq "flash_eraseall takes the first operand" "1|update: /tmp/fake_dev: not a char device" "$SB_RC|$SB_ERR"

sb_done
