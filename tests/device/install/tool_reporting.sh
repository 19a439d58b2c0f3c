#!/bin/sh
# Packaged tool (entry 8) of the long hand-over scenario: it runs longer than the first
# stage's own watch allows (the fast-watch build: 601 polls of 20 ms) but reports its
# progress in the rate file, then writes the kernel as a second stage would. It records
# the reboot requests seen at its start and at its end in /tmp/tool.trace.
# Arguments: update -local DIR/ WORDS... -loop
dir=$3
reboots() { cat /emu/state/reboots.log 2>/dev/null | grep -c SIGTERM; }
echo "start reboots=$(reboots)" > /tmp/tool.trace
for rate in 30 40 50 60 70 80; do
  sleep 4
  echo $rate > /tmp/update_rate.log
done
set -- $(od -A n -t u4 -j $((2052 + 3 * 144 + 128)) -N 8 "$dir/Program.bin")
update flash_eraseall /dev/mtd4 > /dev/null || exit 1
/usr/sbin/nandwrite -p /dev/mtd4 -g "$2" -l "$1" -m "$dir/Program.bin" || exit 1
echo "end reboots=$(reboots)" >> /tmp/tool.trace
exit 0
