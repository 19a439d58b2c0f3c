# Set-up shared by the installation sandbox tests (sourced after lib.sh): recording
# stand-ins for the flash tool (/tmp/busybox) and the NAND utilities (/usr/sbin), an
# installed firmware version, sub-images and a package builder.
U=$UPDATE_BIN
MKPKG=$BUILD_DIR/tools/mkpkg
SB_TIMEOUT=120

mount -t tmpfs -o mode=755 standin-sbin /usr/sbin
# A stand-in records "name args rate=<update rate>" in /tmp/calls and copies the file
# region it is given (-g/-l or --skip/-s) to /tmp/flash/<device> and, for a partition or
# volume, to /dev/<device> (the sandbox's own /dev), where the tool reads its write back;
# it fails while /tmp/fail.<name> or /tmp/fail.<name>.<device> exists. While
# /tmp/hold.<name> exists it waits (60 s at most) with its process group in
# /tmp/held.<name>, then prints a line as the real tools print their progress.
cat > /sandbox/standin <<'EOS'
#!/bin/sh
name=$(basename "$0")
echo "$name $* rate=$(cat /tmp/update_rate.log 2>/dev/null)" >> /tmp/calls
if [ -e "/tmp/hold.$name" ]; then
  cut -d' ' -f5 /proc/$$/stat > "/tmp/held.$name"
  i=0
  while [ -e "/tmp/hold.$name" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
  echo "$name: progress after the hold"
fi
for a in "$@"; do [ -e "/tmp/fail.$name.$(basename -- "$a")" ] && exit 5; done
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
  case $dev in mtd*|ubi*) cp "/tmp/flash/$dev" "/dev/$dev" ;; esac
fi
exit 0
EOS
chmod +x /sandbox/standin
for f in nandwrite nandwrite_mboot ubiupdatevol; do ln -s /sandbox/standin /usr/sbin/$f; done
# A cp that fails (status 3) when it would write /tmp/busybox or /tmp/Program.bin and
# copies everything else, so that the command of a failed copy shows in the log:
# PATH=/sandbox/failcp:$PATH.
mkdir -p /sandbox/failcp
cat > /sandbox/failcp/cp <<'EOS'
#!/bin/sh
for a in "$@"; do case $a in /tmp/busybox|/tmp/Program.bin) exit 3 ;; esac; done
exec busybox cp "$@"
EOS
chmod +x /sandbox/failcp/cp
# A copy, not a link: an extracted tool replaces the file a link points to.
install_tool() { rm -f /tmp/busybox; cp /sandbox/standin /tmp/busybox; }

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
fresh() { rm -rf /tmp/calls /tmp/fail.* /tmp/hold.* /tmp/held.* /tmp/flash /var/log/update.log /tmp/Program.bin /tmp/memupdate; install_tool; }
calls() { sed 's/ [^ ]*Program.bin / PKG /; s/ -g [0-9]* -l [0-9]*//; s/ --skip [0-9]* -s [0-9]*//' /tmp/calls 2>/dev/null; }

