#!/bin/sh
# First stage (update_fast_watch) on a package whose tool reports once and then hangs,
# ignoring SIGTERM: after the watch's limit without progress the first stage ends the
# tool (SIGTERM, then SIGKILL) and only then fails and reboots. No flash is written.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
rm -f /tmp/tool.pid
"$EMU_DATA/update_fast_watch" -local "$EMU_DATA/stalltool" uImage > /tmp/out 2>&1
emu_eq "first stage status: no progress (-5)" 251 $?
cat /tmp/out
L=/var/log/update.log
emu_contains "the stop is logged" $L "the packaged tool reported no progress, stopping it."
emu_contains "the tool was killed" $L "killed by signal 9"
# The kill comes before the failure and its reboot.
killed=$(grep -n 'killed by signal 9' $L | head -1 | cut -d: -f1)
failed=$(grep -n 'Update failed. System reboot soon' $L | head -1 | cut -d: -f1)
emu_eq "the tool ended before the reboot" yes "$([ -n "$killed" ] && [ -n "$failed" ] && [ "$killed" -lt "$failed" ] && echo yes)"
emu_eq "the tool is gone" gone "$(kill -0 "$(cat /tmp/tool.pid)" 2>/dev/null || echo gone)"
emu_unchanged mtd4
emu_eq "reboot requested" 3 "$(reboots)"
# The extracted tool is a script: the next scenarios must not take it for the flash tool.
rm -f /tmp/busybox
emu_done
