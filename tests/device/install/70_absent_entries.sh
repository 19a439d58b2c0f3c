#!/bin/sh
# A selected component that the package does not carry: the web plug-in past a table of
# 5 entries, the configuration past a table of 2, and a package without a kernel (entry
# 3 inside the table with length 0). Each run fails, names the entry, and its partition
# reads back unchanged; nothing else is written either.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
while IFS='|' read -r name words message dev; do
  update -local "$EMU_DATA/$name" $words -wait > /tmp/out 2>&1
  emu_eq "$name: status 255" 255 $?
  cat /tmp/out
  emu_contains "$name: the entry is named" /tmp/out "$message"
  emu_contains "$name: the run fails" /tmp/out "Update failed. System reboot soon..."
  emu_lacks "$name: nothing erased or written" /tmp/out "Begin write flash"
  emu_unchanged "$dev"
done <<'CASES'
short5|activex|sub image 5 is not in the package (5 entries)|mtd6
short2|config|sub image 2 is not in the package (2 entries)|mtd3
nokernel|all|sub image 3 is not in the package (length 0)|mtd4
CASES
for dev in mtd1 mtd3 mtd4 mtd5 mtd6 ubi0_0; do emu_unchanged "$dev"; done
emu_done
