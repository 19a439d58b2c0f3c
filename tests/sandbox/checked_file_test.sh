# The checked file is the installed file. A cloud download with -path is downloaded,
# checked and installed as one file (/tmp/Program.bin), whatever lies under -path; a
# hand-over tells the packaged tool the directory of the very file that was checked, also
# when a folder's name holds "Program.bin".
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/transport_servers.sh"
# The server starts before the stand-ins cover /usr/sbin.
mkdir -p /srv/www
start_lighttpd /srv/www || echo "lighttpd did not start"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"

# The tool records its words and the checksum of the package it would install.
cat > /pkg/tool <<'EOS'
#!/bin/sh
echo "tool $* pkg=$(md5sum < "$3/Program.bin" | cut -d' ' -f1)" >> /tmp/tool.calls
exit 0
EOS
sum() { md5sum < "$1" | cut -d' ' -f1; }

# Two packages in the way: one under a folder whose name holds "Program.bin", another
# one level up where a search for the name would point.
mkdir -p /pkg/Program.bin.d
package checked --image 8:/pkg/tool
mv /pkg/checked/Program.bin /pkg/Program.bin.d/Program.bin
for i in 3 4 5 11; do head -c 5000 /dev/urandom > /pkg/other$i; done
"$MKPKG" build -o /pkg/Program.bin --inner B07 --public B3210 --board Unknown --image 3:/pkg/other3 \
  --image 4:/pkg/other4 --image 5:/pkg/other5 --image 11:/pkg/other11 --image 8:/pkg/tool >/dev/null
mkdir -p /pkg/other && cp /pkg/Program.bin /pkg/other/Program.bin

# Served packages: a sound one without a tool, the same with one changed payload byte,
# and one with a tool.
package served; cp /pkg/served/Program.bin /srv/www/Program.bin
cp /srv/www/Program.bin /srv/www/bad.bin
sb_flip_byte /srv/www/bad.bin 5000
package servedtool --image 8:/pkg/tool; cp /pkg/servedtool/Program.bin /srv/www/tool.bin

CHECKED=$(sum /pkg/Program.bin.d/Program.bin)
# name|arguments|status|expected tool line ("" for none)|file the kernel partition holds
while IFS='|' read -r name args status tool kernel; do
  fresh; rm -f /tmp/tool.calls "$SANDBOX_REBOOT_LOG"
  eval "set -- $args"
  sb_run "$U" "$@"
  sb_eq "$name: status" "$status" "$SB_RC"
  sb_eq "$name: tool" "$(eval echo "\"$tool\"")" "$(cat /tmp/tool.calls 2>/dev/null)"
  sb_lacks "$name: no file under -path read" "/pkg/other/Program.bin" "$(cat /var/log/update.log 2>/dev/null)"
  if [ -n "$kernel" ]; then
    sb_eq "$name: the kernel written is the checked package's" ok "$(cmp -s /tmp/flash/mtd4 $kernel && echo ok)"
  else
    sb_eq "$name: nothing written" "" "$(ls /tmp/flash 2>/dev/null)"
  fi
done <<'CASES'
hand-over from a folder named Program.bin.d|-local /pkg/Program.bin.d all -wait|0|tool update -local /pkg/Program.bin.d/ all -w -loop pkg=$CHECKED|
entry hand-over from that folder|-local /pkg/Program.bin.d program -wait newopt|0|tool update -local /pkg/Program.bin.d/ program -w newopt -loop pkg=$CHECKED|
cloud with -path: the download is installed|-mycloud http://127.0.0.1/Program.bin all -path /pkg/other -wait -loop|0||/pkg/img3
cloud with -path: the download is checked|-mycloud http://127.0.0.1/bad.bin all -path /pkg/other -check|252||
cloud with -path: the download is handed over|-mycloud http://127.0.0.1/tool.bin all -path /pkg/other -wait|0|tool update -local /tmp/ all -w -loop pkg=$(sum /srv/www/tool.bin)|
CASES

sb_done
