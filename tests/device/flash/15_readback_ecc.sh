# The read-back on a NAND device whose driver cannot correct a page: the MTD character
# device hands the page's data out as if read well and says so only in its ECC failure
# count, so the read-back must ask that count after every read. testdev-nand fails the
# read that covers the byte at ecc_fail_at. The count is not 0 from the second row on:
# only a rise during a read is a failure.
. /emu/lib.sh
. /emu/data/flash_lib.sh
cd /tmp
insmod /emu/data/mtd_testdev.ko
TNAND=$(mtd_named testdev-nand)
F=/sys/module/mtd_testdev/parameters/ecc_fail_at
emu_eq "testdev-nand present" 1 "$([ -c "$TNAND" ] && echo 1)"
head -c 300000 /dev/urandom > img
cat img > "$TNAND"
# name|failing byte|region length|result|line
while IFS='|' read -r name at len result line; do
  echo "$at" > $F
  /emu/data/flash_probe readback "$TNAND" /tmp/img 0 "$len" > r.out 2> r.err
  emu_eq "$name: result" "result=$result" "$(tail -n 1 r.out)"
  emu_contains "$name: the line" r.out "read back $TNAND: $len bytes, $line"
done <<'CASES'
no failure|-1|300000|0|equal.
first block|5|300000|-1|uncorrectable read (EBADMSG) at 0x0.
second block|131077|300000|-1|uncorrectable read (EBADMSG) at 0x20000.
last byte of the region|299999|300000|-1|uncorrectable read (EBADMSG) at 0x40000.
after failures, none|-1|300000|0|equal.
past the region|300000|300000|0|equal.
CASES
echo -1 > $F
rmmod mtd_testdev
emu_done
