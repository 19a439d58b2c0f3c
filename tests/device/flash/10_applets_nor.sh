# flashcp and flash_eraseall on NOR-like devices: mtdram (the kernel's RAM MTD driver,
# whose bad-block query answers "good") and the testdev devices without bad-block
# support (typed NAND and NOR), including a verification mismatch on a chip whose
# erase does not take. Every check reads the device back whole.
. /emu/lib.sh
. /emu/data/flash_lib.sh
cd /tmp
NOR=$(mtd_named "mtdram test device")
SIZE=1048576
emu_eq "mtdram present" 1 "$([ -c "$NOR" ] && echo 1)"
pattern_file old.bin OLD-NOR-CONTENT $SIZE
ff_file ff.bin $SIZE
head -c 20000 /dev/urandom > img20k
refill() { cat old.bin > "$NOR"; }  # mtdram is RAM: a plain write restores it

# flash_eraseall: 16 blocks of 64 KiB, 16 lines from 0% to 93%, then 100%.
refill
run_tool o e update flash_eraseall "$NOR"
emu_eq "eraseall mtdram: status" 0 "$RC"
erase_lines 64 $SIZE > expect
emu_eq "eraseall mtdram: progress lines" "$(md5sum < expect)" "$(md5sum < o)"
emu_eq "eraseall mtdram: no errors" "" "$(cat e)"
cat "$NOR" > now; check_part "eraseall mtdram: all erased" now 0 $SIZE ff.bin 0

# flashcp of a 10000-byte region at 0x10000: one block, 8192 + 1808 bytes.
refill
run_tool o e update flashcp -g 100 -l 10000 -o 0x10000 img20k "$NOR"
emu_eq "flashcp 10000 bytes: status" 0 "$RC"
printf '\rErasing block: 1/1 (100%%) \n\rWriting kb: 0/9 (0%%) \rWriting kb: 8/9 (88%%) \n\rVerifying kb: 0/9 (0%%) \rVerifying kb: 8/9 (88%%) \n' > expect
emu_eq "flashcp 10000 bytes: progress" "$(od -c expect)" "$(od -c o)"
cat "$NOR" > now
check_part "flashcp 10000 bytes: before the region untouched" now 0 65536 old.bin 0
check_part "flashcp 10000 bytes: the region" now 65536 10000 img20k 100
check_part "flashcp 10000 bytes: rest of the erased block" now $((65536 + 10000)) $((65536 - 10000)) ff.bin 0
check_part "flashcp 10000 bytes: after the block untouched" now 131072 $((SIZE - 131072)) old.bin 131072

# Offsets in automatic base; the whole file by default.
refill
run_tool o e update flashcp -o 0x40000 img20k "$NOR"
cat "$NOR" > now
emu_eq "-o 0x40000: status" 0 "$RC"
check_part "-o 0x40000 is 262144" now 262144 20000 img20k 0
check_part "-o 0x40000: before untouched" now 0 262144 old.bin 0
run_tool o e update flashcp -o 010 img20k "$NOR"
emu_eq "-o 010 is 8: the driver refuses the unaligned erase" \
  "1|update: erase error at 0x8 on $NOR (error Invalid argument)" "$RC|$(cat e)"

# Regions the file does not hold are refused before the first erase (the length rule
# stays: -g 4096 without -l asks for the whole size from offset 4096); a region that
# ends exactly at the end of the file is written.
head -c 8192 /dev/urandom > img8k
head -c 100000 /dev/urandom > img100k
while IFS='|' read -r args file expect; do
  refill
  # shellcheck disable=SC2086
  run_tool o e update flashcp $args $file "$NOR"
  cat "$NOR" > now
  if [ "$expect" = ok ]; then
    emu_eq "flashcp $args $file: written" "0|" "$RC|$(cat e)"
  else
    emu_eq "flashcp $args $file: refused" "1|update: region past the end of $file" "$RC|$(cat e)"
    check_part "flashcp $args $file: nothing erased" now 0 $SIZE old.bin 0
  fi
done <<'CASES'
-g 4096|img8k|refused
-g 200000 -l 4096|img100k|refused
-g 96000 -l 4096|img100k|refused
-g 95904 -l 4096|img100k|ok
-g 100000 -l 1|img100k|refused
-l 8193|img8k|refused
-l 8192|img8k|ok
CASES

# An empty file: nothing erased, written or verified.
refill
: > empty
run_tool o e update flashcp empty "$NOR"
emu_eq "empty file: status and output" "0|$(printf '\n\n\n' | od -c)" "$RC|$(od -c o)"
cat "$NOR" > now; check_part "empty file: device untouched" now 0 $SIZE old.bin 0

# Regions past the end are refused before anything is erased.
for args in "-o 0xF0000 -l 0x20000" "-l 0xFFFFFFFF" "-o 0x100000 -l 1" "-o 0x20000"; do
  refill
  head -c $SIZE /dev/urandom > img1m
  # shellcheck disable=SC2086
  run_tool o e update flashcp $args img1m "$NOR"
  emu_eq "flashcp $args: refused" "1|update: region past the end of $NOR" "$RC|$(cat e)"
  cat "$NOR" > now; check_part "flashcp $args: device untouched" now 0 $SIZE old.bin 0
done
truncate -s 4294967306 huge  # sparse: 4 GiB + 10 bytes, not cut to a 10-byte region
refill
run_tool o e update flashcp huge "$NOR"
emu_eq "a file over 4 GiB: refused" "1|update: region past the end of $NOR" "$RC|$(cat e)"
rm -f huge
cat "$NOR" > now; check_part "a file over 4 GiB: device untouched" now 0 $SIZE old.bin 0
run_tool o e update flashcp img1m "$NOR"
cat "$NOR" > now
emu_eq "a file of the device's size fills it" "0|$(md5sum < img1m)" "$RC|$(md5sum < now)"

# Closed standard descriptors (closed by exec in the applet's own process): the device
# never takes descriptor 1 or 2, so no console text lands in the flash.
refill
sh -c 'exec update flash_eraseall "$0" >&-' "$NOR" 2> e
emu_eq "eraseall, stdout closed: status" "0|" "$?|$(cat e)"
cat "$NOR" > now; check_part "eraseall, stdout closed: all erased, no text" now 0 $SIZE ff.bin 0
refill
sh -c 'exec update flashcp -o 0x10000 "$1" "$0" >&- 2>&-' "$NOR" img20k
emu_eq "flashcp, stdout and stderr closed: status" 0 "$?"
cat "$NOR" > now
check_part "flashcp, stdout and stderr closed: before the region untouched" now 0 65536 old.bin 0
check_part "flashcp, stdout and stderr closed: the region" now 65536 20000 img20k 0
check_part "flashcp, stdout and stderr closed: rest of the block erased" now $((65536 + 20000)) $((65536 - 20000)) ff.bin 0
refill
sh -c 'exec update flashcp -o 010 "$1" "$0" >&- 2>&-' "$NOR" img20k
emu_eq "failing flashcp, stdout and stderr closed: status" 1 "$?"
cat "$NOR" > now; check_part "failing flashcp, stdout and stderr closed: no error text in the device" now 0 $SIZE old.bin 0

# Not an MTD device.
run_tool o e update flashcp img8k /dev/ubi0_0
emu_eq "flashcp on a UBI volume" "1|update: /dev/ubi0_0 is not a MTD flash device" "$RC|$(cat e)"
run_tool o e update flash_eraseall /dev/ubi0_0
emu_eq "flash_eraseall on a UBI volume" "1|update: ioctl 0x80204d01 failed (error Inappropriate ioctl for device)" "$RC|$(cat e)"
run_tool o e update flash_eraseall /tmp/img8k
emu_eq "flash_eraseall on a regular file" "1|update: /tmp/img8k: not a char device" "$RC|$(cat e)"

# Devices whose driver does not support the bad-block query.
insmod /emu/data/mtd_testdev.ko
TNAND=$(mtd_named testdev-nand)
TNOR=$(mtd_named testdev-nor)
Q=/sys/module/mtd_testdev/parameters/isbad_queries
emu_eq "testdev devices present" "1 1" "$([ -c "$TNAND" ] && echo 1) $([ -c "$TNOR" ] && echo 1)"
cat old.bin > "$TNAND"
q0=$(cat $Q)
run_tool o e update flash_eraseall "$TNAND"
emu_eq "NAND without bad-block query: refused" "1|update: bad block check not available|" "$RC|$(cat e)|$(cat o)"
emu_eq "NAND without bad-block query: one query" $((q0 + 1)) "$(cat $Q)"
cat "$TNAND" > now; check_part "NAND without bad-block query: nothing erased" now 0 $SIZE old.bin 0

cat old.bin > "$TNOR"
run_tool o e update flash_eraseall "$TNOR"
emu_eq "NOR without bad-block query: status" 0 "$RC"
emu_eq "NOR without bad-block query: only one query" $((q0 + 2)) "$(cat $Q)"
erase_lines 64 $SIZE > expect
emu_eq "NOR without bad-block query: progress" "$(md5sum < expect)" "$(md5sum < o)"
cat "$TNOR" > now; check_part "NOR without bad-block query: all erased" now 0 $SIZE ff.bin 0

# Verification mismatch: zeros in the second chunk, an erase that does not take, then a
# write programs bits on top of them (flash can only clear bits).
head -c 65536 /dev/urandom > img64k
dd if=/dev/zero of="$TNOR" bs=8192 seek=1 count=1 conv=notrunc 2>/dev/null
echo 1 > /sys/module/mtd_testdev/parameters/erase_sticks
run_tool o e update flashcp img64k "$TNOR"
echo 0 > /sys/module/mtd_testdev/parameters/erase_sticks
emu_eq "verification mismatch: message and status" "1|update: verification mismatch at 0x2000" "$RC|$(cat e)"
emu_eq "verification mismatch: the write pass completed" 1 "$(tr '\r' '\n' < o | grep -c '^Writing kb: 56/64 (87%) $')"
run_tool o e update flashcp img64k "$TNOR"
cat "$TNOR" > now
emu_eq "with a working erase the same copy succeeds" 0 "$RC"
check_part "with a working erase the copy reads back" now 0 65536 img64k 0
rmmod mtd_testdev
emu_done
