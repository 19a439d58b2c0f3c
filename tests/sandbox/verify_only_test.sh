# A run with -check never hands over, never extracts or runs a packaged tool and never
# writes flash, whatever other words it carries: words it does not know make it a usage
# error. The last row, without -check, shows what such a line did: the hand-over.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"

cat > /pkg/tool <<EOS
#!/bin/sh
echo "tool \$*" >> /tmp/tool.calls
exit 0
EOS
package withtool --image 8:/pkg/tool

# name|arguments|handed over (yes/no)
while IFS='|' read -r name args handed; do
  fresh; rm -f /tmp/tool.calls "$SANDBOX_REBOOT_LOG"
  eval "set -- $args"
  sb_run "$U" "$@"
  if [ "$handed" = no ]; then
    sb_eq "$name: usage error" 255 "$SB_RC"
    sb_contains "$name: usage shown" "Usage: update PROTOCOL" "$SB_OUT"
    sb_eq "$name: no tool ran" "" "$(cat /tmp/tool.calls 2>/dev/null)"
    sb_eq "$name: no tool extracted" same "$(cmp -s /tmp/busybox /sandbox/standin && echo same)"
    sb_eq "$name: no flash written" "" "$(cat /tmp/calls 2>/dev/null)"
    sb_eq "$name: nothing fetched" no "$([ -e /tmp/Program.bin ] && echo yes || echo no)"
    sb_eq "$name: no reboot" 0 "$(sb_reboots)"
  else
    sb_eq "$name: exit 0" 0 "$SB_RC"
    sb_eq "$name: the tool ran" "tool update -local /pkg/withtool/ all -w -someword -loop" "$(cat /tmp/tool.calls)"
  fi
done <<'CASES'
-check then an unknown word|-local /pkg/withtool all -check -someword|no
an unknown word then -check|-local /pkg/withtool all -someword -check|no
-c and a plain word|-local /pkg/withtool -c program newopt|no
boot loader, forced|-local /pkg/withtool u-boot -check -x -force|no
-check with -loop|-local /pkg/withtool all -check -someword -loop|no
over TFTP|-tftp 127.0.0.1 all -check -someword|no
too many words for the cloud|-mycloud http://127.0.0.1/Program.bin all -check a b c d e f|no
without -check: hand-over|-local /pkg/withtool all -someword -wait|yes
CASES

sb_done
