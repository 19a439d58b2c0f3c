#!/bin/sh
# Writers that exit 0 after putting one wrong byte on flash, every time: each of the ten
# attempts reads back wrong, the step fails with the final failure, no success line is
# printed and the run fails (and reboots, although -wait was given). A NAND partition is
# erased before each attempt; a volume update erases by itself.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"

# writer|component|read-back device|bytes|erased partition (none: no erase)
while IFS='|' read -r writer component device bytes erased; do
  before=$(writes "$writer")
  reboots_before=$(reboots)
  : > /var/log/update.log
  emu_corrupt_next "$writer" 10
  update -local "$EMU_DATA/plain" "$component" -wait -loop < /dev/null > /tmp/out 2>&1
  emu_eq "$component always written wrong: status 255" 255 $?
  cat /tmp/out; echo
  emu_eq "$component: ten attempts" 10 $(($(writes "$writer") - before))
  emu_eq "$component: ten mismatches" 10 "$(grep -c "read back $device: $bytes bytes, digest differs" /tmp/out)"
  if [ "$erased" != none ]; then
    emu_eq "$component: erased before each attempt" 10 \
      "$(grep -c "]/tmp/busybox flash_eraseall /dev/$erased\$" /var/log/update.log)"
  fi
  emu_contains "$component: final failure" /tmp/out "NAND flash write final failed."
  emu_contains "$component: step failure" /var/log/update.log "update $component failed."
  emu_lacks "$component: no success line" /tmp/out "success"
  emu_lacks "$component: never over" /tmp/out "Write flash over."
  emu_lacks "$component: never done" /var/log/update.log "]done!"
  emu_eq "$component: reboot despite -wait" 3 $(($(reboots) - reboots_before))
done <<'ROWS'
nandwrite|uImage|/dev/mtd4|1500007|mtd4
ubiupdatevol|tvconfig|/dev/ubi0_0|900013|none
ROWS
emu_done
