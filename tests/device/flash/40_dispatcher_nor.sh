# The flash write dispatcher on a NOR board: the flashcp applet writes the package region
# to "/dev/mtd0" at the flash offset whatever partition the caller names, and the
# configuration partition is erased by flash_eraseall. The mtdram device stands in for
# the NOR chip: for this scenario /dev/mtd0 and then /dev/mtd3 are nodes of mtdram (the
# nandsim nodes are kept aside and checked unchanged).
. /emu/lib.sh
. /emu/data/flash_lib.sh
cd /tmp
SIZE=1048576
NORDEV=$(mtd_named "mtdram test device")
ln -sf /usr/bin/update /tmp/busybox
head -c 4194304 /dev/urandom > /tmp/Program.bin
pattern_file old.bin OLD-NOR $SIZE
cat old.bin > "$NORDEV"
NAND="/dev/mtd1 /dev/mtd2 /dev/mtd3 /dev/mtd4 /dev/mtd5 /dev/mtd6 /dev/mtd7 /dev/mtd8 /dev/mtd9"
mv /dev/mtd0 /dev/mtd0.nand
mknod /dev/mtd0 c "$(cut -d: -f1 /sys/class/mtd/${NORDEV#/dev/}/dev)" "$(cut -d: -f2 /sys/class/mtd/${NORDEV#/dev/}/dev)"
sums nand.before /dev/mtd0.nand $NAND

# The program partition's sub-image at flash offset 0x30000: four 64 KiB blocks erased.
dispatch 1 /dev/mtd5 4096 200000 0x30000
emu_eq "NOR program: result, no device utility" "result=0|" "$RESULT|$CALLS"
emu_contains "NOR program: the command" w.log "]/tmp/busybox flashcp -g 4096 -l 200000 -o 196608 /tmp/Program.bin /dev/mtd0"
emu_contains "NOR program: verified" w.out "Verifying kb: 192/195 (98%) "
cat /dev/mtd0 > now.bin
check_part "NOR program: before the region untouched" now.bin 0 196608 old.bin 0
check_part "NOR program: the sub-image reads back" now.bin 196608 200000 Program.bin 4096
ff_file ff.bin $SIZE
check_part "NOR program: rest of the last block erased" now.bin $((196608 + 200000)) 62144 ff.bin 0
check_part "NOR program: after the blocks untouched" now.bin 458752 $((SIZE - 458752)) old.bin 458752

# A region past the package's end: flashcp refuses it on every attempt, erasing nothing.
cat /dev/mtd0 > before.bin
dispatch 1 /dev/mtd4 $((4194304 - 100)) 8192 0
emu_eq "NOR region past the package: ten attempts" "result=-1|9|10" \
  "$RESULT|$PAUSES|$(grep -c '^update: region past the end of /tmp/Program.bin$' w.err)"
emu_contains "NOR region past the package: attempt record" w.log "]NOR flash write failed[9] error [1]"
emu_contains "NOR region past the package: final record" w.log "]NOR flash write final failed."
cat /dev/mtd0 > now.bin
emu_eq "NOR region past the package: nothing erased" "$(md5sum < before.bin)" "$(md5sum < now.bin)"

# Configuration: its own device (here mtdram again) is erased whole.
mv /dev/mtd3 /dev/mtd3.nand
cp -a /dev/mtd0 /dev/mtd3
dispatch 1 /dev/mtd3 0 4096 0
emu_eq "NOR configuration: result" "result=0|" "$RESULT|$CALLS"
emu_contains "NOR configuration: the command" w.log "]/tmp/busybox flash_eraseall /dev/mtd3"
cat /dev/mtd3 > now.bin
check_part "NOR configuration: erased whole" now.bin 0 $SIZE ff.bin 0
rm /dev/mtd3 /dev/mtd0
mv /dev/mtd3.nand /dev/mtd3
mv /dev/mtd0.nand /dev/mtd0

sums nand.after /dev/mtd0 $NAND
sed -i 's|/dev/mtd0.nand$|/dev/mtd0|' nand.before
emu_eq "no NAND partition touched" "" "$(changed_between nand.before nand.after)"
emu_done
