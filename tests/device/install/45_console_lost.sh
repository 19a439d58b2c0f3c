#!/bin/sh
# The console goes away during an update: the pipe that reads it is closed when the
# kernel partition's erase starts, or the job gets SIGHUP again and again from start to
# end (as a shell passes on its terminal's hang-up). The tool and the flash commands it
# runs carry on: the partition is written, the run ends with its normal status, and the
# log keeps every record.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
P=$EMU_DATA/plain/Program.bin
L=/var/log/update.log

rm -f /tmp/rc
{ update -local "$EMU_DATA/plain" uImage -wait -loop; echo $? > /tmp/rc; } 2>&1 |
  while read -r line; do case $line in *flash_eraseall*) break ;; esac; done
emu_eq "pipe closed at the erase: status" 0 "$(cat /tmp/rc)"
holds "pipe closed at the erase: kernel in mtd4" "$P" 3 /dev/mtd4
emu_contains "pipe closed at the erase: the log has the end" $L "update uImage success!"
emu_contains "pipe closed at the erase: console given up" $L "console cannot be written any more"

rm -f $L
setsid update -local "$EMU_DATA/plain" program -wait -loop > /tmp/out 2>&1 &
pid=$!
# From the moment the tool runs from its RAM copy (a signal before its program even
# started would end any program).
n=0
while [ $n -lt 3000 ] && [ "$(readlink /proc/$pid/exe)" != /tmp/memupdate ]; do sleep 0.01; n=$((n + 1)); done
sent=0
while [ $sent -lt 30000 ] && [ -e /proc/$pid ] && [ "$(cut -d' ' -f3 /proc/$pid/stat 2>/dev/null)" != Z ]; do
  kill -HUP -$pid 2>/dev/null && sent=$((sent + 1))
  sleep 0.01
done
wait $pid
rc=$?
echo "SIGHUP signals sent: $sent"
emu_eq "SIGHUP from start to end: status" 0 "$rc"
# The run must have lasted long enough to take a number of them (a run of under half a
# second takes fewer, which says nothing about the tool).
emu_eq "SIGHUP from start to end: signals sent" yes \
  "$([ $sent -ge 10 ] && echo yes || echo "precondition not reached: only $sent sent")"
holds "SIGHUP from start to end: program in mtd5" "$P" 4 /dev/mtd5
emu_contains "SIGHUP from start to end: the log has the end" $L "update program success!"
emu_eq "no reboot with -wait" 0 "$(reboots)"
emu_done
