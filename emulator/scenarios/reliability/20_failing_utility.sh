#!/bin/sh
# The NAND writer fails every time: ten attempts one second apart, then "NAND flash
# write final failed.", the update fails (status 255, rate 101) and the device reboots
# although -wait was given.
. /emu/lib.sh
emu_fail_next nandwrite 100
update -local /emu/data uImage -wait > /tmp/out 2>&1
emu_eq "update status" 255 $?
cat /tmp/out
emu_contains "tenth attempt failed" /var/log/update.log "NAND flash write failed[9]."
emu_contains "final failure" /var/log/update.log "NAND flash write final failed."
emu_eq "ten attempts" 10 "$(grep -c 'nandwrite -p /dev/mtd4' /emu/state/calls.log)"
emu_eq "rate file shows the failure" 101 "$(cat /tmp/update_rate.log 2>/dev/null)"
# Both stages reboot after a failure (the packaged tool's second stage, then the first
# stage seeing its failure), so PID 1 gets the request at least three times.
terms=$(grep -c SIGTERM /emu/state/reboots.log 2>/dev/null || echo 0)
[ "$terms" -ge 3 ] && emu_ok "reboot requested ($terms SIGTERM)" || emu_bad "reboot not requested ($terms SIGTERM)"
[ "$(cat /proc/rmc/test)" != "$(cat "$EMU_RESULT/rmc.before")" ] && emu_ok "reset requested" ||
  emu_bad "no reset request"
emu_done
