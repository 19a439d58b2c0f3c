#!/bin/sh
# An unknown word hands the whole line to the packaged tool (this same program, which
# does not know the word either): it runs once with -loop, refuses the word with the
# usage text, and the first stage returns its status. No flash is written.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
update -local "$EMU_DATA/tool" program -wait newopt > /tmp/out 2>&1
emu_eq "status of the packaged tool" 255 $?
emu_eq "one launch" 1 "$(grep 'Launch update cmd (chmod' /tmp/out | grep -vc 'failed$')"
emu_contains "the launched line" /tmp/out "/tmp/busybox update -local $EMU_DATA/tool/ program -w newopt  -loop"
emu_contains "the tool's usage" /tmp/out "Usage: update PROTOCOL"
emu_unchanged mtd5
emu_eq "no reboot" 0 "$(reboots)"
emu_done
