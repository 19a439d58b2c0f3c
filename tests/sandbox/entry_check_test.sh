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

sb_done
