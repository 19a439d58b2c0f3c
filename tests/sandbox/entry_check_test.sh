# An FTP transfer that delivers only the first third of the package and still succeeds
# (what a server that closes early and says 226 leaves behind), installed with -force:
# the table's entries are held against the file before anything is erased, so nothing is
# written and the run fails. The whole file, as a contrast, installs.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
# The server starts before the stand-ins cover /usr/sbin.
start_vsftpd nvrftp secret /srv/ftp
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"
package plain
size=$(wc -c < /pkg/plain/Program.bin)
mkdir -p /srv/ftp/third /srv/ftp/whole
head -c $((size / 3)) /pkg/plain/Program.bin > /srv/ftp/third/Program.bin
cp /pkg/plain/Program.bin /srv/ftp/whole/Program.bin

# name|folder on the server|status|writes
while IFS='|' read -r name dir status writes; do
  fresh; rm -f "$SANDBOX_REBOOT_LOG"
  sb_run "$U" -ftp 127.0.0.1 -u nvrftp -password secret -path "$dir" all -force -wait
  sb_eq "$name: status" "$status" "$SB_RC"
  sb_eq "$name: transfer succeeded" yes "$(grep -q 'loading Program.bin' /var/log/update.log && grep -q 'done!' /var/log/update.log && echo yes)"
  sb_eq "$name: flash writes" "$writes" "$(grep -c . /tmp/calls 2>/dev/null || echo 0)"
  if [ "$status" != 0 ]; then
    sb_match "$name: the entry is named" "sub image [0-9]+ \\(img[0-9]+\\) refused: FileOffset [0-9]+ \\(0x[0-9a-f]+\\), FileLength [0-9]+ \\(0x[0-9a-f]+\\), package $((size / 3)) bytes: it ends past the end of the file" "$SB_OUT"
    sb_lacks "$name: no success line" "success" "$SB_OUT"
    sb_eq "$name: a failed run reboots" 3 "$(sb_reboots)"
  fi
done <<'CASES'
first third, forced|third|255|0
whole file, forced|whole|0|7
CASES

# Runs of part of the components: each entry the run would write or extract (its own,
# and the customization archive at entry 10 that every pass but a boot loader pass
# unpacks) lies inside the file, or nothing is written at all. An entry the run does not
# use may lie anywhere. One entry at a time ends past the end of the file.
printf 'not a zip archive' > /pkg/custom
package withcustom --image 10:/pkg/custom
size=$(wc -c < /pkg/withcustom/Program.bin)
# words|entry moved past the end|status|writes (stand-in names)
while IFS='|' read -r words pos status writes; do
  mkdir -p /pkg/moved
  cp /pkg/withcustom/Program.bin /pkg/moved/Program.bin
  offset=$((size - 10))
  printf "$(printf '\\x%02x' $((offset & 255)) $((offset >> 8 & 255)) $((offset >> 16 & 255)) $((offset >> 24 & 255)))" |
    dd of=/pkg/moved/Program.bin bs=1 seek=$((2052 + pos * 144 + 132)) conv=notrunc 2>/dev/null
  fresh; rm -f "$SANDBOX_REBOOT_LOG" /tmp/custom.zip
  # shellcheck disable=SC2086
  sb_run "$U" -local /pkg/moved $words -wait
  row="$words, entry $pos past the end"
  sb_eq "$row: status" "$status" "$SB_RC"
  sb_eq "$row: writes" "$writes" "$(calls | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//')"
  if [ "$status" != 0 ]; then
    sb_match "$row: the entry is named" "sub image $pos \\([^)]*\\) refused: FileOffset $offset \\(0x[0-9a-f]+\\), FileLength [0-9]+ \\(0x[0-9a-f]+\\), package $size bytes: it ends past the end of the file" "$SB_OUT"
    sb_eq "$row: nothing extracted" absent "$([ -e /tmp/custom.zip ] || echo absent)"
  fi
done <<'CASES'
tvconfig|11|255|
tvconfig|10|255|
program|10|255|
uImage program|4|255|
uImage program|10|255|
tvconfig|3|0|ubiupdatevol
CASES

# An image larger than its partition's layout row (the kernel's is 17 MiB) is refused
# before anything is erased, in a run of several passes too; exactly full is written.
head -c $((0x1100000 + 1)) /dev/zero > /pkg/kernel-over
head -c $((0x1100000)) /dev/zero > /pkg/kernel-full
for k in over full; do
  mkdir -p /pkg/$k
  "$MKPKG" build -o /pkg/$k/Program.bin --inner B07 --reserved x --public B3210 --board Unknown --profile none \
    --image 3:/pkg/kernel-$k --image 4:/pkg/img4 >/dev/null || echo "mkpkg failed"
done
# package|words|status|writes
while IFS='|' read -r pkg words status writes; do
  fresh; rm -f "$SANDBOX_REBOOT_LOG"
  # shellcheck disable=SC2086
  sb_run "$U" -local /pkg/$pkg $words
  row="$pkg kernel, $words"
  sb_eq "$row: status" "$status" "$SB_RC"
  sb_eq "$row: writes" "$writes" "$(calls | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//')"
  if [ "$status" != 0 ]; then
    sb_contains "$row: the reason" "kernel image 17825793 bytes does not fit /dev/mtd4: its partition holds 17825792 bytes." "$SB_OUT"
  fi
  case $words in
    *-check) sb_contains "$row: the plan" "plan: kernel, entry 3, 17825793 bytes -> /dev/mtd4, room 17825792 bytes by the layout, -1 left." "$SB_OUT" ;;
  esac
done <<'CASES'
over|uImage -check|255|
over|program uImage -wait|255|
full|uImage -wait|0|busybox nandwrite
CASES
rm -rf /pkg/kernel-over /pkg/kernel-full /pkg/over /pkg/full

# A writer program that cannot run (gone, or there without an execute bit): the run
# fails before its partition is erased.
# utility|how|words|line
while IFS='|' read -r utility how words line; do
  fresh; rm -f "$SANDBOX_REBOOT_LOG"
  mv "/usr/sbin/$utility" "/usr/sbin/$utility.away"
  if [ "$how" = 0644 ]; then cp /sandbox/standin "/usr/sbin/$utility" && chmod 0644 "/usr/sbin/$utility"; fi
  # shellcheck disable=SC2086
  sb_run "$U" -local /pkg/plain $words
  rm -f "/usr/sbin/$utility"
  mv "/usr/sbin/$utility.away" "/usr/sbin/$utility"
  sb_eq "$how $utility, $words: status" 255 "$SB_RC"
  sb_eq "$how $utility, $words: nothing erased or written" "" "$(calls)"
  sb_contains "$how $utility, $words: the reason" "$line" "$SB_OUT"
done <<'CASES'
nandwrite|gone|program -wait|program image cannot be written: /usr/sbin/nandwrite is not a program that can run.
ubiupdatevol|gone|uImage tvconfig -check|tvconfig image cannot be written: /usr/sbin/ubiupdatevol is not a program that can run.
nandwrite_mboot|gone|uImage u-boot -wait|boot loader image cannot be written: /usr/sbin/nandwrite_mboot is not a program that can run.
nandwrite|0644|program -wait|program image cannot be written: /usr/sbin/nandwrite is not a program that can run.
ubiupdatevol|0644|uImage tvconfig -check|tvconfig image cannot be written: /usr/sbin/ubiupdatevol is not a program that can run.
CASES

# /tmp without room for what the passes copy there (the tool the erase runs, the
# customization archive): refused before the first pass, nothing written. /tmp holds the
# tool's own RAM copy and half as much again.
exe=$(stat -c %s "$U")
mount -t tmpfs -o size=$((exe * 3 / 2 / 4096 * 4096)) tmpfs /tmp
rm -f "$SANDBOX_REBOOT_LOG"
sb_run "$U" -local /pkg/withcustom program -wait
sb_eq "small /tmp: status" 255 "$SB_RC"
sb_eq "small /tmp: nothing erased or written" "" "$(cat /tmp/calls 2>/dev/null)"
sb_match "small /tmp: the reason" "/tmp has [0-9]+ bytes free, the update copies $((exe + $(wc -c < /pkg/custom))) bytes there." "$SB_OUT"
sb_lacks "small /tmp: no pass began" "update program......" "$SB_OUT"
umount /tmp

sb_done
