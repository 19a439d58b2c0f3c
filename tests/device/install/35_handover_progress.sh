#!/bin/sh
# First stage (update_fast_watch: a poll every 20 ms, so 601 polls without a rise end its
# watch after about 12 s) on a package whose tool runs about 25 s and reports progress in
# the rate file meanwhile: the first stage follows that progress, requests no reboot
# while the tool runs, and succeeds once the tool has written the kernel.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
P=$EMU_DATA/slowtool/Program.bin
rm -f /tmp/tool.trace
"$EMU_DATA/update_fast_watch" -local "$EMU_DATA/slowtool" uImage > /tmp/out 2>&1
emu_eq "first stage status" 0 $?
cat /tmp/out
emu_eq "no reboot requested while the tool ran" "start reboots=0
end reboots=0" "$(cat /tmp/tool.trace)"
holds "kernel in mtd4" "$P" 3 /dev/mtd4
emu_lacks "no time-out" /tmp/out "Update failed"
emu_contains "first stage succeeds" /tmp/out "Update success. System reboot now..."
emu_eq "reboot requested once the tool ended" 3 "$(reboots)"
# The extracted tool is a script: the next scenarios must not take it for the flash tool.
rm -f /tmp/busybox
emu_done
