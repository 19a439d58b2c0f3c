#!/bin/sh
# A selected component that the package does not carry: the web plug-in past a table of
# 5 entries, the configuration past a table of 2, a package without a kernel (entry 3
# inside the table with length 0), and an "all" package without a web plug-in. The entry
# is named; a missing kernel, program or tvconfig fails the run before anything is
# written (every partition stays as it was: no new kernel beside an old program), while the web
# plug-in and the configuration (whose failed writes let the pass go on) are skipped:
# their partitions stay as they were, and the rest of the pass is written.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
# name|words|status|message|partition left alone
while IFS='|' read -r name words status message dev; do
  update -local "$EMU_DATA/$name" $words -wait > /tmp/out 2>&1
  emu_eq "$name: status $status" "$status" $?
  cat /tmp/out
  emu_contains "$name: the entry is named" /tmp/out "$message"
  emu_unchanged "$dev"
  if [ "$status" != 0 ]; then
    emu_contains "$name: the run fails" /tmp/out "Update failed. System reboot soon..."
    emu_lacks "$name: nothing erased or written" /tmp/out "Begin write flash"
    all_unchanged
  fi
done <<'CASES'
short5|activex|0|sub image 5 is not in the package (5 entries)|mtd6
short2|config|0|sub image 2 is not in the package (2 entries)|mtd3
nokernel|all|255|sub image 3 is not in the package (length 0)|mtd4
noprogram|all|255|sub image 4 is not in the package (length 0)|mtd4
noprogram|uImage program|255|sub image 4 is not in the package (length 0)|mtd4
notvconfig|uImage tvconfig|255|sub image 11 is not in the package (6 entries)|mtd4
noweb|all|0|sub image 5 is not in the package (length 0)|mtd6
CASES
holds "noweb: kernel written" "$EMU_DATA/noweb/Program.bin" 3 /dev/mtd4
holds "noweb: program written" "$EMU_DATA/noweb/Program.bin" 4 /dev/mtd5
holds "noweb: tvconfig written" "$EMU_DATA/noweb/Program.bin" 11 /dev/ubi0_0
for dev in mtd1 mtd3 mtd6; do emu_unchanged "$dev"; done
emu_done
