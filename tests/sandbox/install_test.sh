# Installing runs of the real binary: full update, per-component passes, failing writes,
# the first-stage hand-over to a packaged tool, and packages outside /tmp. The flash
# tool (/tmp/busybox) and the NAND utilities (/usr/sbin) are recording stand-ins here;
# the emulated device runs the same flows on real flash.
source "$SANDBOX_LIB"
U=$UPDATE_BIN
MKPKG=$BUILD_DIR/tools/mkpkg
SB_TIMEOUT=120

mount -t tmpfs -o mode=755 standin-sbin /usr/sbin
# A stand-in records "name args rate=<update rate>" in /tmp/calls and copies the file
# region it is given (-g/-l or --skip/-s) to /tmp/flash/<device>; it fails while
# /tmp/fail.<name> or /tmp/fail.<name>.<device> exists.
cat > /sandbox/standin <<'EOS'
#!/bin/sh
name=$(basename "$0")
echo "$name $* rate=$(cat /tmp/update_rate.log 2>/dev/null)" >> /tmp/calls
for a in "$@"; do [ -e "/tmp/fail.$name.$(basename "$a")" ] && exit 5; done
[ -e "/tmp/fail.$name" ] && exit 5
dev=$name; skip=; size=; file=
while [ $# -gt 0 ]; do
  case "$1" in
    -p) dev=$(basename "$2"); shift ;;
    -g|--skip) skip=$2; shift ;;
    -l|-s) size=$2; shift ;;
    -m) file=$2; shift ;;
    /dev/ubi*) dev=$(basename "$1") ;;
    *) file=$1 ;;
  esac
  shift
done
if [ -n "$skip" ] && [ -n "$size" ] && [ -f "$file" ]; then
  mkdir -p /tmp/flash
  tail -c +$((skip + 1)) "$file" | head -c "$size" > "/tmp/flash/$dev"
fi
exit 0
EOS
chmod +x /sandbox/standin
for f in nandwrite nandwrite_mboot ubiupdatevol; do ln -s /sandbox/standin /usr/sbin/$f; done
install_tool() { rm -f /tmp/busybox; ln -s /sandbox/standin /tmp/busybox; }

printf 'PUB:B3200\nINN:B06\n' > /.version
mkdir -p /pkg /mnt/disk
for i in 0 2 3 4 5 11; do head -c $((4096 + i * 100)) /dev/urandom > /pkg/img$i; done

# package NAME [extra mkpkg args]: builds /pkg/NAME/Program.bin with the six images.
package() {
  local name=$1; shift
  mkdir -p "/pkg/$name"
  "$MKPKG" build -o "/pkg/$name/Program.bin" --inner B07 --reserved x --public B3210 --board Unknown \
    --image 0:/pkg/img0 --image 2:/pkg/img2 --image 3:/pkg/img3 --image 4:/pkg/img4 \
    --image 5:/pkg/img5 --image 11:/pkg/img11 "$@" >/dev/null || echo "mkpkg failed"
}
fresh() { rm -rf /tmp/calls /tmp/fail.* /tmp/flash /var/log/update.log /tmp/Program.bin /tmp/memupdate; install_tool; }
calls() { sed 's/ [^ ]*Program.bin / PKG /; s/ -g [0-9]* -l [0-9]*//; s/ --skip [0-9]* -s [0-9]*//' /tmp/calls 2>/dev/null; }

package plain

# A full update that installs by itself (-loop) and waits: kernel, program, tvconfig,
# web plug-in in this order, with the progress of each earlier step visible to the next.
fresh
sb_run "$U" -local /pkg/plain all -wait -loop
sb_eq "full update exits 0" 0 "$SB_RC"
sb_eq "full update writes in order" "busybox flash_eraseall /dev/mtd4 rate=
nandwrite -p /dev/mtd4 -m PKG rate=
busybox flash_eraseall /dev/mtd5 rate=60
nandwrite -p /dev/mtd5 -m PKG rate=60
ubiupdatevol /dev/ubi0_0 PKG rate=65
busybox flash_eraseall /dev/mtd6 rate=70
nandwrite -p /dev/mtd6 -m PKG rate=70" "$(calls)"
for pair in mtd4:img3 mtd5:img4 ubi0_0:img11 mtd6:img5; do
  sb_eq "full update: ${pair%%:*} gets exactly ${pair#*:}" ok \
    "$(cmp -s /tmp/flash/${pair%%:*} /pkg/${pair#*:} && echo ok)"
done
sb_eq "rate file ends at 100" 100 "$(cat /tmp/update_rate.log)"
sb_contains "success line" "update all success!" "$SB_OUT"
sb_lacks "no reboot message with -wait" "System reboot now" "$SB_OUT"
sb_eq "no reboot with -wait" 0 "$(sb_reboots)"
sb_match "update record" "^Previous Verion: B06
Upgraded Verion: B07" "$(cat /var/runtime/log/update_record.log)"
log=$(cat /var/log/update.log)
sb_contains "kernel read line on the console" "read FileName:img3, FileLength:4396" "$SB_OUT"
sb_contains "customization length logged" "customization length: 0." "$log"

# Without -loop the run may hand over, but the package has no tool: it installs by
# itself and reports no component lines.
fresh
sb_run "$U" -local /pkg/plain all -wait
sb_eq "no tool in the package: exit 0" 0 "$SB_RC"
sb_eq "no tool in the package: all four written" 4 "$(ls /tmp/flash | wc -l)"
sb_lacks "no tool in the package: no report lines" "success!" "$SB_OUT"

# A failing kernel write ends the pass before the program; the run fails and reboots.
fresh
touch /tmp/fail.nandwrite.mtd4
sb_run "$U" -local /pkg/plain uImage program -wait
sb_eq "failed kernel write: exit status" 255 "$SB_RC"
sb_eq "failed kernel write: ten attempts, no program write" 10 "$(grep -c 'nandwrite -p /dev/mtd4' /tmp/calls)"
sb_lacks "failed kernel write: program untouched" "mtd5" "$(cat /tmp/calls)"
sb_contains "failed kernel write: pass result line" "update uImage.bin failed! ulRet=-1" "$SB_OUT"
sb_contains "failed kernel write: reboot message" "Update failed. System reboot soon..." "$SB_OUT"
sb_eq "failed run reboots even with -wait" 3 "$(sb_reboots)"
rm -f "$SANDBOX_REBOOT_LOG"

# A failing web plug-in write does not stop the pass.
fresh
touch /tmp/fail.nandwrite.mtd6
sb_run "$U" -local /pkg/plain all -wait -loop
sb_eq "failed web plug-in write: success" 0 "$SB_RC"
sb_contains "failed web plug-in write: success line" "update all success!" "$SB_OUT"

# Per-component passes, in bit order: "program uImage" runs uImage first.
fresh
sb_run "$U" -local /pkg/plain program uImage -wait -loop
sb_eq "two passes: exit 0" 0 "$SB_RC"
sb_eq "two passes in bit order" "/dev/mtd4 /dev/mtd5" "$(grep -o 'nandwrite -p /dev/mtd[0-9]' /tmp/calls | sed 's/nandwrite -p //' | tr '\n' ' ' | sed 's/ $//')"
sb_contains "per-component report" "update uImage success!
update program success!" "$SB_OUT"

# "all" with "u-boot": the full pass, then the boot loader pass (a first-stage run asks
# nothing).
fresh
sb_run "$U" -local /pkg/plain all u-boot -wait
sb_eq "all + u-boot: exit 0" 0 "$SB_RC"
sb_eq "all + u-boot: boot loader written after the full pass" "nandwrite_mboot" \
  "$(tail -n 1 /tmp/calls | cut -d' ' -f1)"

# A package on a disk file system outside /tmp: the installation uses it in place
# (only a hand-over needs it in RAM).
mount -t tmpfs disk /mnt/disk 2>/dev/null
package plain2; cp /pkg/plain2/Program.bin /mnt/disk/
fresh
sb_run "$U" -local /mnt/disk all -wait
sb_eq "package outside /tmp: exit 0" 0 "$SB_RC"

# A table shorter than the slots: the kernel entry is missing, so the pass fails.
mkdir -p /pkg/short
"$MKPKG" build -o /pkg/short/Program.bin --inner B07 --public B3210 --board Unknown --image 0:/pkg/img0 >/dev/null
fresh
sb_run "$U" -local /pkg/short uImage -wait
sb_eq "short table: the run fails" 255 "$SB_RC"
sb_eq "short table: nothing written" "" "$(cat /tmp/calls 2>/dev/null)"
rm -f "$SANDBOX_REBOOT_LOG"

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
printf 'X' | dd of=/tmp/Program.bin bs=1 seek=5000 conv=notrunc 2>/dev/null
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

sb_done
