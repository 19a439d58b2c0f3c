# Links at the fixed names in /tmp that the installation writes ("/tmp/busybox" and its
# temporary name, "/tmp/custom.zip", the RAM copy "/tmp/Program.bin"): the real binary
# never writes through them. Only the link the installation itself makes,
# "/tmp/busybox" -> "/tmp/update", is followed.
source "$SANDBOX_LIB"
source "$SOURCE_DIR/tests/sandbox/install_setup.sh"

cat > /pkg/tool <<'EOS'
#!/bin/sh
echo "tool $*" >> /tmp/tool.calls
exit 0
EOS
package withtool --image 8:/pkg/tool
printf 'not a zip archive' > /pkg/custom
package withcustom --image 10:/pkg/custom
disk=$SANDBOX_OUT/disk
mkdir -p "$disk" /srv
cp /pkg/withtool/Program.bin "$disk/"

# Each row: the name, what is put there, the package directory, extra words.
while IFS='|' read -r name kind dir words; do
  fresh; rm -f /tmp/tool.calls /tmp/busybox /tmp/update /srv/created "$SANDBOX_REBOOT_LOG"
  printf 'victim text' > /srv/victim
  case $kind in
    link) ln -s /srv/victim "$name" ;;
    dangling) ln -s /srv/created "$name" ;;
  esac
  eval "dir=$dir"
  # shellcheck disable=SC2086
  sb_run "$U" -local "$dir" all -wait $words
  row="$kind at $name ($dir $words)"
  sb_eq "$row: /srv/victim unchanged" "victim text" "$(cat /srv/victim)"
  sb_eq "$row: nothing created through the link" absent "$([ -e /srv/created ] || echo absent)"
  if [ -e "$name" ] || [ -L "$name" ]; then
    sb_eq "$row: the name is a plain file now" "regular file" "$(stat -c %F "$name")"
  fi
  case $name in
    /tmp/busybox|/tmp/busybox.new)
      sb_eq "$row: the packaged tool ran" "tool update" "$(cut -d' ' -f1,2 /tmp/tool.calls 2>/dev/null | head -n1)"
      sb_eq "$row: /tmp/busybox is the packaged tool" same "$(cmp -s /tmp/busybox /pkg/tool && echo same)" ;;
    /tmp/Program.bin)
      sb_eq "$row: the tool ran on the RAM copy" "tool update -local /tmp all -w -loop" "$(cat /tmp/tool.calls 2>/dev/null)" ;;
  esac
done <<'CASES'
/tmp/busybox|link|/pkg/withtool|
/tmp/busybox|dangling|/pkg/withtool|
/tmp/busybox.new|link|/pkg/withtool|
/tmp/busybox.new|dangling|/pkg/withtool|
/tmp/Program.bin|dangling|$disk|
/tmp/Program.bin|link|$disk|
/tmp/custom.zip|link|/pkg/withcustom|-loop
/tmp/custom.zip|dangling|/pkg/withcustom|-loop
CASES

# The installation's own link is followed: the tool lands in /tmp/update.
fresh; rm -f /tmp/tool.calls /tmp/busybox "$SANDBOX_REBOOT_LOG"
echo "old tool" > /tmp/update
ln -s /tmp/update /tmp/busybox
sb_run "$U" -local /pkg/withtool all -wait
sb_eq "link to /tmp/update: still a link" /tmp/update "$(readlink /tmp/busybox)"
sb_eq "link to /tmp/update: the tool is there" same "$(cmp -s /tmp/update /pkg/tool && echo same)"
rm -f "$SANDBOX_REBOOT_LOG"

sb_done
