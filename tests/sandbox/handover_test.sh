# The hand-over to the update tool carried in a package, with the real binary as the
# first stage: extraction, the launched line, the package's second name, packages on a
# disk, failing and broken tools, and the checks before any packaged code runs.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"

package plain

# First stage: the package carries a tool at entry 8. It is extracted to /tmp/busybox
# and run on the package in its directory with -local, -w and -loop; the package keeps
# its name afterwards even though the tool removed it.
cat > /pkg/tool <<EOS
#!/bin/sh
echo "tool \$*" >> /tmp/tool.calls
case "\$1" in flash_eraseall|flashcp) exit 0 ;; esac
[ -e /tmp/tool.fail ] && exit 7
rm -f "\$3/Program.bin"
exit 0
EOS
package withtool --image 8:/pkg/tool
fresh; rm -f /tmp/tool.calls
sb_run "$U" -local /pkg/withtool all
sb_eq "hand-over: exit 0" 0 "$SB_RC"
sb_eq "hand-over: tool arguments" "tool update -local /pkg/withtool/ all -w -loop" "$(cat /tmp/tool.calls)"
sb_eq "hand-over: tool is the packaged one" "$(cat /pkg/tool)" "$(cat /tmp/busybox)"
sb_eq "hand-over: package back under its name" yes "$([ -f /pkg/withtool/Program.bin ] && echo yes)"
sb_eq "hand-over: link renamed away" no "$([ -e /pkg/withtool//lnAll.bin ] && echo yes || echo no)"
sb_contains "hand-over: success line" "Update success. System reboot now..." "$SB_OUT"
sb_eq "hand-over: first stage reboots" 3 "$(sb_reboots)"
sb_eq "hand-over: no flash write by the first stage" "" "$(cat /tmp/calls 2>/dev/null)"
rm -f "$SANDBOX_REBOOT_LOG"

# The same package on a disk file system is copied to RAM first and handed over there.
disk=$SANDBOX_OUT/disk
mkdir -p "$disk"
cp /pkg/withtool/Program.bin "$disk/"
fresh; rm -f /tmp/tool.calls
sb_run "$U" -local "$disk" all -wait
sb_eq "hand-over from disk: exit 0" 0 "$SB_RC"
sb_eq "hand-over from disk: tool runs on the RAM copy" "tool update -local /tmp all -w -loop" "$(cat /tmp/tool.calls)"
sb_contains "hand-over from disk: relocation logged" "update relocate $disk/Program.bin -> /tmp/Program.bin" "$SB_OUT"
sb_eq "hand-over from disk: the disk copy is untouched" ok "$(cmp -s "$disk/Program.bin" /pkg/withtool/Program.bin && echo ok)"

# A copy to RAM that fails ends the pass; its command is logged as it ran: a plain path
# bare, one with a blank quoted as one word.
mkdir -p "$SANDBOX_OUT/my disk"
cp /pkg/withtool/Program.bin "$SANDBOX_OUT/my disk/"
while IFS='|' read -r dir logged; do
  eval "dir=$dir logged=$logged"
  fresh; rm -f /tmp/tool.calls
  PATH=/sandbox/failcp:$PATH sb_run "$U" -local "$dir" all -wait
  sb_eq "failing copy to RAM from $dir: the run fails" yes "$([ "$SB_RC" -ne 0 ] && echo yes)"
  sb_contains "failing copy to RAM from $dir: the command logged" "]relocate cmd $logged failed." "$(cat /var/log/update.log)"
  sb_eq "failing copy to RAM from $dir: the tool never ran" "" "$(cat /tmp/tool.calls 2>/dev/null)"
  rm -f "$SANDBOX_REBOOT_LOG"
done <<'CASES'
"$disk"|"cp -f $disk/Program.bin /tmp/Program.bin"
"$SANDBOX_OUT/my disk"|"cp -f '$SANDBOX_OUT/my disk/Program.bin' /tmp/Program.bin"
CASES

# The tool fails: its status ends the run, which then reboots.
fresh; rm -f /tmp/tool.calls; touch /tmp/tool.fail
sb_run "$U" -local /pkg/withtool all -wait
sb_eq "failing tool: its status ends the run" 7 "$SB_RC"
sb_contains "failing tool: launch failure logged" "failed" "$SB_OUT"
sb_eq "failing tool: reboot" 3 "$(sb_reboots)"
rm -f /tmp/tool.fail "$SANDBOX_REBOOT_LOG"

# The entry's hand-over (an unknown word) checks the package before its tool runs: a
# package with a bad checksum is refused and its tool never runs.
fresh; rm -f /tmp/tool.calls
cp /pkg/withtool/Program.bin /tmp/Program.bin
sb_flip_byte /tmp/Program.bin 5000
sb_run "$U" -local /tmp all newopt
sb_eq "corrupt package: hand-over refused" 252 "$SB_RC"
sb_eq "corrupt package: tool never ran" "" "$(cat /tmp/tool.calls 2>/dev/null)"

# The unknown words reach the tool as literal words, never through a shell.
fresh; rm -f /tmp/tool.calls /tmp/pwned
cp /pkg/withtool/Program.bin /tmp/Program.bin
sb_run "$U" -local /tmp program -wait ';touch /tmp/pwned' '$(touch /tmp/pwned)'
sb_eq "hand-over words: exit 0" 0 "$SB_RC"
sb_eq "hand-over words: nothing ran" no "$([ -e /tmp/pwned ] && echo yes || echo no)"
sb_eq "hand-over words: literal arguments" 'tool update -local /tmp/ program -w ;touch /tmp/pwned $(touch /tmp/pwned) -loop' "$(cat /tmp/tool.calls)"

# "-loop" as an option's value is that value, not the mark of a line from a hand-over:
# the run hands over as with any other user name. (As a word of its own it never does:
# front_test.)
for user in someone -loop; do
  fresh; rm -f /tmp/tool.calls
  cp /pkg/withtool/Program.bin /tmp/Program.bin
  sb_run "$U" -local /tmp program -u "$user" newopt
  sb_eq "user name $user: exit 0" 0 "$SB_RC"
  sb_eq "user name $user: handed over" "tool update -local /tmp/ program newopt -loop" "$(cat /tmp/tool.calls 2>/dev/null)"
done


# A tool killed by a signal, or one that is not a program at all, fails the run.
printf '#!/bin/sh\nkill -9 $$\n' > /pkg/t-kill
package killtool --image 8:/pkg/t-kill
fresh
sb_run "$U" -local /pkg/killtool all -wait
sb_eq "killed tool: run fails with -1" 255 "$SB_RC"
head -c 3000 /dev/urandom > /pkg/t-junk
package junktool --image 8:/pkg/t-junk
fresh
sb_run "$U" -local /pkg/junktool all -wait
sb_eq "tool that cannot run: status 1" 1 "$SB_RC"
rm -f "$SANDBOX_REBOOT_LOG"

# A 0-byte tool counts as no tool: the first stage installs by itself.
: > /pkg/t-empty
package emptytool --image 8:/pkg/t-empty
fresh
sb_run "$U" -local /pkg/emptytool all -wait
sb_eq "0-byte tool: installs by itself" "0:4" "$SB_RC:$(ls /tmp/flash | wc -l)"

# /tmp too small for the tool: the extraction fails, the previous tool stays whole, and
# nothing is written.
head -c 3000000 /dev/urandom > /pkg/t-big
package bigtool --image 8:/pkg/t-big
fresh
rm -f /tmp/busybox; echo "previous tool" > /tmp/busybox
mount -o remount,size=2m /tmp
sb_run "$U" -local /pkg/bigtool all -wait
mount -o remount,size=50% /tmp
sb_eq "full /tmp: run fails" yes "$([ "$SB_RC" -ne 0 ] && echo yes)"
sb_eq "full /tmp: previous tool kept" "previous tool" "$(cat /tmp/busybox)"
sb_eq "full /tmp: no partial file left" "" "$(ls /tmp | grep 'busybox.new')"
sb_eq "full /tmp: nothing written" "" "$(cat /tmp/calls 2>/dev/null)"
rm -f "$SANDBOX_REBOOT_LOG"

sb_done
