# A run with -check never hands over, never extracts or runs a packaged tool and never
# writes flash, whatever other words it carries: words it does not know make it a usage
# error. The last row, without -check, shows what such a line did: the hand-over. A
# verify-only run refuses a package that lacks a selected component, as the install does.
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

# A verify-only run refuses what the install refuses: a selected component whose entry
# the package lacks fails it like the installing run, and before anything is asked or
# written. The boot loader run's package is due for a boot environment refresh (major
# version 04): an absent entry 0 ends it before the refresh. A verify-only run without a
# component checks the package alone; an installing run without one is a usage error.
mkdir -p /pkg/nokernel /pkg/noboot
"$MKPKG" build -o /pkg/nokernel/Program.bin --inner B07 --public B3210 --board Unknown \
  --image 0:/pkg/img0 --image 2:/pkg/img2 --image 4:/pkg/img4 --image 5:/pkg/img5 --image 11:/pkg/img11 >/dev/null
"$MKPKG" build -o /pkg/noboot/Program.bin --inner B07 --public B3204 --board Unknown \
  --image 2:/pkg/img2 --image 3:/pkg/img3 --image 4:/pkg/img4 --image 5:/pkg/img5 --image 11:/pkg/img11 >/dev/null
# A package that carries its own tool hands the install over to it: what only the tool
# writes is the tool's to check.
mkdir -p /pkg/toolnokernel /pkg/badcrc
"$MKPKG" build -o /pkg/toolnokernel/Program.bin --inner B07 --public B3210 --board Unknown \
  --image 0:/pkg/img0 --image 2:/pkg/img2 --image 4:/pkg/img4 --image 5:/pkg/img5 --image 8:/pkg/tool \
  --image 11:/pkg/img11 >/dev/null
cp /pkg/nokernel/Program.bin /pkg/badcrc/Program.bin
sb_flip_byte /pkg/badcrc/Program.bin $(($(wc -c < /pkg/badcrc/Program.bin) - 1))
mkdir -p /opt/stand
printf '#!/bin/sh\necho "ubiattach $*" >> /tmp/ubiattach.calls\n' > /opt/stand/ubiattach
chmod +x /opt/stand/ubiattach
export PATH=/opt/stand:$PATH
# name|arguments|status|message
while IFS='|' read -r name args status message; do
  fresh; rm -f /tmp/ubiattach.calls "$SANDBOX_REBOOT_LOG"
  # shellcheck disable=SC2086
  sb_run "$U" $args </dev/null
  sb_eq "$name: exit status" "$status" "$SB_RC"
  [ -n "$message" ] && sb_contains "$name: the entry is named" "$message" "$SB_OUT"
  sb_eq "$name: no flash written" "" "$(cat /tmp/calls 2>/dev/null)"
  case "$args" in
    *-check*) sb_eq "$name: no reboot" 0 "$(sb_reboots)" ;;
  esac
  case "$args" in
    *u-boot*) sb_lacks "$name: no boot environment step" "envcrc" "$SB_OUT$(cat /var/log/update.log)"
              sb_eq "$name: no UBI attach" none "$(cat /tmp/ubiattach.calls 2>/dev/null || echo none)" ;;
  esac
done <<'CASES'
no kernel, uImage, verify-only|-local /pkg/nokernel uImage -check|255|sub image 3 is not in the package (length 0)
no kernel, all, verify-only|-local /pkg/nokernel all -check|255|sub image 3 is not in the package (length 0)
no kernel, uImage, installing|-local /pkg/nokernel uImage -wait -loop|255|sub image 3 is not in the package (length 0)
no kernel, program, verify-only|-local /pkg/nokernel program -check|0|
no entry 0, u-boot, verify-only|-local /pkg/noboot u-boot -check|255|sub image 0 is not in the package (length 0)
no entry 0, u-boot, installing|-local /pkg/noboot u-boot -wait -loop|255|sub image 0 is not in the package (length 0)
no component, verify-only|-local /pkg/nokernel -check|0|
no component, verify-only, bad checksum|-local /pkg/badcrc -check|252|update check crc failed.
no component, installing|-local /pkg/nokernel -wait|255|Usage: update PROTOCOL
tool and no kernel, all, verify-only|-local /pkg/toolnokernel all -check|0|
tool and no kernel, all, hand-over|-local /pkg/toolnokernel all -wait|0|
CASES

sb_done
