# flashcp and flash_eraseall on nandsim partitions: bad blocks announced and skipped,
# erase of a bad block refused by the driver, a page-aligned copy read back with
# nanddump, and NAND's refusal of a partial page. mtd7 has bad blocks 0 and 2 (boot
# options), mtd8 none.
. /emu/lib.sh
. /emu/data/flash_lib.sh
cd /tmp
ND=/usr/lib/mtd-utils/nanddump
NW=/usr/lib/mtd-utils/nandwrite
dump() { $ND -q --bb=skipbad -f "$2" "$1" 2>/dev/null; }  # good blocks only, in order
BLOCK=131072

# mtd7: 15 blocks, 0 and 2 bad.
pattern_file old7.bin OLD-MTD7 $((13 * BLOCK))
$NW -q -p /dev/mtd7 old7.bin
run_tool o e update flash_eraseall /dev/mtd7
emu_eq "eraseall with bad blocks: status" 0 "$RC"
erase_lines 128 $((15 * BLOCK)) 0 $((2 * BLOCK)) > expect
emu_eq "eraseall with bad blocks: notices and progress" "$(od -c expect)" "$(od -c o)"
emu_eq "eraseall with bad blocks: no errors" "" "$(cat e)"
dump /dev/mtd7 now7
ff_file ff.bin $((13 * BLOCK))
emu_eq "eraseall with bad blocks: every good block erased" "$(md5sum < ff.bin)" "$(md5sum < now7)"
emu_eq "bad blocks are still bad" 2 "$(cat /sys/class/mtd/mtd7/bad_blocks)"

# flashcp does not skip bad blocks: the driver refuses to erase block 0.
head -c 65536 /dev/urandom > img64k
run_tool o e update flashcp img64k /dev/mtd7
emu_eq "flashcp over a bad block" "1|update: erase error at 0x0 on /dev/mtd7 (error Input/output error)" "$RC|$(cat e)"

# mtd8: 6 good blocks. A 200 KiB image (whole pages) at 0x20000: blocks 1 and 2 erased
# and written, blocks 0 and 3 to 5 keep their data.
pattern_file old8.bin OLD-MTD8 $((6 * BLOCK))
update flash_eraseall /dev/mtd8 >/dev/null && $NW -q -p /dev/mtd8 old8.bin
head -c 204800 /dev/urandom > img200k
run_tool o e update flashcp -o 0x20000 img200k /dev/mtd8
emu_eq "flashcp on NAND: status" 0 "$RC"
emu_eq "flashcp on NAND: erase progress" 2 "$(tr '\r' '\n' < o | grep -c '^Erasing block: [12]/2 ')"
dump /dev/mtd8 now8
check_part "flashcp on NAND: block 0 untouched" now8 0 $BLOCK old8.bin 0
check_part "flashcp on NAND: the image" now8 $BLOCK 204800 img200k 0
ff_file ff.bin $BLOCK
check_part "flashcp on NAND: rest of block 2 erased" now8 $((BLOCK + 204800)) $((2 * BLOCK - 204800)) ff.bin 0
check_part "flashcp on NAND: blocks 3 to 5 untouched" now8 $((3 * BLOCK)) $((3 * BLOCK)) old8.bin $((3 * BLOCK))

# NAND takes whole pages only: the 1808-byte tail of a 10000-byte region is refused.
run_tool o e update flashcp -l 10000 img200k /dev/mtd8
emu_eq "partial page on NAND" "1|update: write error at 0x2000 on /dev/mtd8, write returned -1 (error Invalid argument)" "$RC|$(cat e)"
emu_done
