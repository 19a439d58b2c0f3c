# Packages made by mkpkg, read back by the update tool's own reader, checked for validity
# against the sandbox's /.version and board type, and the RAM location test on real
# file systems.
source "$SANDBOX_LIB"
MK=$BUILD_DIR/tools/mkpkg
P=$PROBE_DIR/sandbox_package_probe

mkdir -p /tmp/src /tmp/pkg
printf 'boot' > /tmp/src/u-boot.bin
head -c 200000 /dev/urandom > /tmp/src/uImage
head -c 1000000 /dev/urandom > /tmp/src/program.img
printf 'web' > /tmp/src/activex.img
printf 'tv' > /tmp/src/tvconfig.img
cp "$UPDATE_BIN" /tmp/src/busybox
cat > /tmp/src/manifest <<'M'
# a full package for the selected board
inner   INNER-NEW
reserved r1
public  B3205P10
board   KV820-A2 Unknown
image 0  u-boot.bin
image 3  uImage       0x0
image 4  program.img  0x20000
image 5  activex.img  0 activex.img
image 8  busybox
image 11 tvconfig.img
M

sb_run "$MK" build --inner I --board K --image 0:/tmp/src/u-boot.bin
sb_eq "build without output" "1:mkpkg: no output file given (-o Program.bin)" "$SB_RC:$SB_ERR"

sb_run "$MK" --help
sb_eq "--help exits 0" 0 "$SB_RC"
sb_contains "--help names the commands" "mkpkg inspect PACKAGE" "$SB_OUT"

sb_run "$MK" build -m /tmp/src/manifest -o /tmp/pkg/Program.bin
sb_eq "build from a manifest" 0 "$SB_RC"
sum=$(printf '%s' "$SB_OUT" | sed -n 's/.*checksum \([0-9]*\) .*/\1/p')

# inspect prints what the reader reads.
sb_run "$MK" inspect /tmp/pkg/Program.bin
sb_eq "inspect exits 0" 0 "$SB_RC"
inspect=$SB_OUT
sb_run "$P" read /tmp/pkg/Program.bin
sb_eq "reader reads the package" 0 "$SB_RC"
sb_eq "inspect shows the reader's head, list and table" "$(printf '%s\n' "$SB_OUT" | grep -v '^sub image count')" \
  "$(printf '%s\n' "$inspect" | grep -E '^(head|inner version|field 2|compatibility list|sub-images|entry)' |
     sed 's/ role=.*//; s/^entry \([0-9]*\) ([^)]*):/entry \1:/')"
sb_contains "inspect: checksum matches" "checksum: stored $sum (text \"$sum\"), computed $sum: match" "$inspect"
# Each entry's position with the word update takes for it, where it has one.
sb_contains "inspect: kernel role" 'entry 3 (uImage): name="uImage" length=200000 offset=4100 flash=0x00000000 role="kernel -> /dev/mtd4"' "$inspect"
sb_contains "inspect: no word for the tool's position" 'entry 8: name="busybox" length=' "$inspect"
sb_contains "inspect: tool role" 'role="packaged update tool -> /tmp/busybox"' "$inspect"
sb_eq "inspect: words of the positions" "0 (u-boot)|1|2 (config)|3 (uImage)|4 (program)|5 (activex)|6|7|8|9|10|11 (tvconfig)" \
  "$(printf '%s\n' "$inspect" | sed -n 's/^entry \([^:]*\):.*/\1/p' | paste -sd'|')"
sb_contains "inspect: head text" "head: INNER-NEW\$r1\$B3205P10\$$sum" "$inspect"
sb_eq "reader's checksum check agrees" 0 "$("$P" crc /tmp/pkg/Program.bin "$sum")"
sb_run "$MK" verify /tmp/pkg/Program.bin --board KV820-A2
sb_eq "verify accepts it" "0:/tmp/pkg/Program.bin: ok" "$SB_RC:$SB_OUT"

# Command-line build equals the manifest build.
sb_run "$MK" build -o /tmp/pkg/cli.bin --inner INNER-NEW --reserved r1 --public B3205P10 \
  --board KV820-A2 --board Unknown --image 0:/tmp/src/u-boot.bin --image 3:/tmp/src/uImage:0x0 \
  --image 4:/tmp/src/program.img:0x20000 --image 5:/tmp/src/activex.img --image 8:/tmp/src/busybox \
  --image 11:/tmp/src/tvconfig.img
sb_eq "command-line build" 0 "$SB_RC"
sb_eq "same bytes as the manifest build" "$(md5sum < /tmp/pkg/Program.bin)" "$(md5sum < /tmp/pkg/cli.bin)"

# One changed payload byte: verify and the reader's check both refuse it.
cp /tmp/pkg/Program.bin /tmp/pkg/bad.bin
sb_flip_byte /tmp/pkg/bad.bin 5000
sb_run "$MK" verify /tmp/pkg/bad.bin
sb_eq "verify refuses a changed payload" 1 "$SB_RC"
sb_contains "verify says why" "checksum mismatch: stored $sum" "$SB_ERR"
sb_eq "reader's check refuses it" -1 "$("$P" crc /tmp/pkg/bad.bin "$sum")"
sb_contains "the log holds both sums" "Read head crc: $sum, count file crc:" "$(cat /var/log/update.log)"
# Cut inside the payload: entries past the end.
head -c 100000 /tmp/pkg/Program.bin > /tmp/pkg/cut.bin
sb_run "$MK" verify /tmp/pkg/cut.bin
sb_contains "verify: entry past the end" "entry 4 (offset 204100, length 1000000, file 100000 bytes): it ends past the end of the file" "$SB_ERR"
# Copying a sub-image out of a package that ends inside it (as when the file shrinks
# after its entries were checked): a failure, and no part of it stays behind; the
# packaged tool keeps its previous version. The tool is also compared with the region as
# the check read it (in Program.bin): a package changed inside the tool's bytes after the
# check never gives its tool. The whole package, as a contrast, copies.
while IFS='|' read -r name package result; do
  printf 'previous tool' > /tmp/busybox
  rm -f /tmp/custom.zip /var/log/update.log
  if [ "$name" != "package changed after the check" ]; then
    sb_run "$P" unpack "$package" 4100 200000 /tmp/custom.zip
    sb_eq "$name: sub-image copy" "$result" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
  fi
  sb_run "$P" tool "$package" 4100 200000 /tmp/pkg/Program.bin
  sb_eq "$name: tool extraction" "$result" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
  if [ "$name" = "package changed after the check" ]; then
    sb_eq "$name: the previous tool kept" "previous tool" "$(cat /tmp/busybox)"
    sb_contains "$name: logged" "BinFile:$package: the sub image at 4100 is not the one checked" \
      "$(cat /var/log/update.log)"
    continue
  fi
  sb_eq "$name: no temporary tool left" "" "$(ls /tmp | grep 'busybox.new')"
  if [ "$result" = 0 ]; then
    sb_eq "$name: the sub-image whole" "same same" \
      "$(cmp -s /tmp/custom.zip /tmp/src/uImage && echo same) $(cmp -s /tmp/busybox /tmp/src/uImage && echo same)"
  else
    sb_eq "$name: nothing copied, the previous tool kept" "absent|previous tool" \
      "$([ -e /tmp/custom.zip ] || echo absent)|$(cat /tmp/busybox)"
    sb_contains "$name: logged" "BinFile:$package ends after 95900 of 200000 bytes of the sub image at 4100" \
      "$(cat /var/log/update.log)"
  fi
done <<'CASES'
package cut inside the sub-image|/tmp/pkg/cut.bin|-1
package changed after the check|/tmp/pkg/bad.bin|-1
whole package|/tmp/pkg/Program.bin|0
CASES
rm -f /tmp/busybox /tmp/custom.zip

# Entries the device would refuse, each made by changing one table field of a sound
# package (the checksum does not cover the table): verify names the entry and its values.
# position|field offset in the entry (128 length, 132 offset)|value|message
while IFS='|' read -r pos field value message; do
  cp /tmp/pkg/Program.bin /tmp/pkg/table.bin
  printf "$(printf '\\x%02x' $((value & 255)) $((value >> 8 & 255)) $((value >> 16 & 255)) $((value >> 24 & 255)))" |
    dd of=/tmp/pkg/table.bin bs=1 seek=$((2052 + pos * 144 + field)) conv=notrunc 2>/dev/null
  sb_run "$MK" verify /tmp/pkg/table.bin
  sb_eq "verify refuses entry $pos field $field = $value" 1 "$SB_RC"
  sb_match "verify names entry $pos and why" "mkpkg: /tmp/pkg/table.bin: entry $pos \\(offset -?[0-9]+, length -?[0-9]+, file [0-9]+ bytes\\): $message" "$SB_ERR"
done <<'CASES'
3|132|2147483392|it ends past the end of the file
3|132|100|the offset lies in the header area
4|128|4294967295|the length is not above 0
8|132|2147483648|the offset is 2 GiB or more
5|128|2147483647|it ends past the end of the file
CASES

# What the tool refuses to build.
while IFS='|' read -r what args message; do
  sb_run "$MK" build -o /tmp/pkg/refused.bin $args
  sb_eq "refused: $what" 1 "$SB_RC"
  sb_contains "refusal message: $what" "$message" "$SB_ERR"
  sb_eq "nothing written: $what" no "$([ -e /tmp/pkg/refused.bin ] && echo yes || echo no)"
done <<'CASES'
15th entry|--inner I --public B3205 --board K --image 14:/tmp/src/u-boot.bin|position 14 of u-boot.bin is outside 0..13
$ in a version|--inner I$2 --public B3205 --board K --image 0:/tmp/src/u-boot.bin|inner version "I$2" contains "$"
long board|--inner I --public B3205 --board KKKKKKKKKKKKKKKKKKKK --image 0:/tmp/src/u-boot.bin|has 20 characters; the field holds 19
missing file|--inner I --public B3205 --board K --image 0:/tmp/src/none|cannot open /tmp/src/none
no board|--inner I --image 0:/tmp/src/u-boot.bin|no compatible board type given
bad position|--inner I --board K --image x:/tmp/src/u-boot.bin|bad table position "x"
CASES

# Manifest mistakes name their file and line.
printf 'inner I\npublic B3205\nboard K\nimage 0 u-boot.bin\nsize 12\n' > /tmp/src/bad-manifest
sb_run "$MK" build -m /tmp/src/bad-manifest -o /tmp/pkg/refused.bin
sb_eq "unknown manifest setting" "1:mkpkg: /tmp/src/bad-manifest:5: unknown setting \"size\"" "$SB_RC:$SB_ERR"
printf 'inner I\nimage 0\n' > /tmp/src/bad-manifest
sb_run "$MK" build -m /tmp/src/bad-manifest -o /tmp/pkg/refused.bin
sb_contains "image line without a file" "/tmp/src/bad-manifest:2: an image needs POS, FILE" "$SB_ERR"

# update's component words as positions: the same package as with the numbers, from
# the command line and from a manifest. A word the board has no position for, and one
# update does not take, are refused.
# word|position
while IFS='|' read -r word pos; do
  "$MK" build -o /tmp/pkg/by-number.bin --inner I --public B3205 --board Unknown \
    --image "$pos:/tmp/src/activex.img" --image 8:/tmp/src/u-boot.bin >/dev/null || sb_fail "$word: build by number"
  sb_run "$MK" build -o /tmp/pkg/by-word.bin --inner I --public B3205 --board Unknown \
    --image "$word:/tmp/src/activex.img" --image 8:/tmp/src/u-boot.bin
  sb_eq "word $word: the package of position $pos" "0|same" \
    "$SB_RC|$(cmp -s /tmp/pkg/by-word.bin /tmp/pkg/by-number.bin && echo same)"
done <<'CASES'
u-boot|0
u-boot.bin|0
uboot|0
config|2
config.img|2
uImage|3
program|4
program.img|4
activex|5
activex.img|5
tvconfig|11
tvconfig.img|11
CASES
sed -e 's/^image 0 /image u-boot /' -e 's/^image 3 /image uImage /' -e 's/^image 4 /image program /' \
  -e 's/^image 5 /image activex /' -e 's/^image 11 /image tvconfig.img /' /tmp/src/manifest > /tmp/src/words-manifest
sb_run "$MK" build -m /tmp/src/words-manifest -o /tmp/pkg/words.bin
sb_eq "manifest with words: the package of the numbers" "0|same" \
  "$SB_RC|$(cmp -s /tmp/pkg/words.bin /tmp/pkg/Program.bin && echo same)"
rm -f /tmp/pkg/refused.bin
# word|message
while IFS='|' read -r word message; do
  sb_run "$MK" build -o /tmp/pkg/refused.bin --inner I --public B3205 --board Unknown --image "$word:/tmp/src/activex.img"
  sb_eq "word $word: refused, nothing written" "1|mkpkg: image /tmp/src/activex.img: $message|no" \
    "$SB_RC|$SB_ERR|$([ -e /tmp/pkg/refused.bin ] && echo yes || echo no)"
done <<'CASES'
slvaeuboot|"slvaeuboot": board profile 8 has no slave boot loader position
slavekernel|"slavekernel": board profile 8 has no slave kernel position
slaveprogram|"slaveprogram": board profile 8 has no slave program position
all|bad table position "all": neither a number nor a component word of update
kernel|bad table position "kernel": neither a number nor a component word of update
CASES

# snapshot DIR: each name in DIR (hidden ones too) with the digest of what it holds.
snapshot() {
  local f
  for f in $(ls -A "$1"); do printf '%s %s\n' "$f" "$(md5sum < "$1/$f")"; done
}
# An output that is one of the build's own inputs, under any name, is refused before
# anything is written: every input keeps its bytes and no file is left beside them.
mkdir -p /tmp/out
printf 'kernel bytes' > /tmp/out/k.img
ln -s k.img /tmp/out/link.img
ln /tmp/out/k.img /tmp/out/hard.img
printf 'inner I\npublic B3205\nboard Unknown\nimage 3 k.img\n' > /tmp/out/m
"$MK" keygen /tmp/out/sign.pem /tmp/out/sign.pub >/dev/null
before=$(snapshot /tmp/out)
# case|folder to run in|output|build arguments|the input named
while IFS='|' read -r name dir output args input; do
  cd "$dir" || sb_fail "$name: cd $dir"
  sb_run "$MK" build -o "$output" --inner I --public B3205 --board Unknown $args
  cd /
  sb_eq "$name: refused in one line" "1|mkpkg: refusing to write the package over its own input: $output is $input" \
    "$SB_RC|$SB_ERR"
  sb_eq "$name: every input as it was, nothing left beside them" "$before" "$(snapshot /tmp/out)"
done <<'CASES'
same path|/|/tmp/out/k.img|--image 3:/tmp/out/k.img|image 3 (/tmp/out/k.img)
a symbolic link to the image|/|/tmp/out/link.img|--image 3:/tmp/out/k.img|image 3 (/tmp/out/k.img)
a hard link of the image|/|/tmp/out/hard.img|--image uImage:/tmp/out/k.img|image 3 (/tmp/out/k.img)
relative spelling|/tmp/out|./k.img|--image 3:/tmp/out/k.img|image 3 (/tmp/out/k.img)
the image given through a link|/tmp/out|k.img|--image 4:link.img|image 4 (link.img)
second of two images|/|/tmp/out/hard.img|--image 4:/tmp/src/activex.img --image tvconfig:/tmp/out/k.img|image 11 (/tmp/out/k.img)
the manifest|/|/tmp/out/m|-m /tmp/out/m|the manifest (/tmp/out/m)
an image of the manifest|/tmp/out|hard.img|-m m|image 3 (k.img)
the signing key|/|/tmp/out/sign.pem|--image 3:/tmp/src/u-boot.bin --sign /tmp/out/sign.pem|the signing key (/tmp/out/sign.pem)
CASES

# A build that fails leaves the package it would have replaced as it was, and no file
# beside it: a missing image, a refused check, a failed signature, a full file system.
mkdir -p /tmp/rel /tmp/full
mount -t tmpfs -o size=64k tmpfs /tmp/full
cp /tmp/pkg/Program.bin /tmp/rel/Program.bin
"$MK" build -o /tmp/full/Program.bin --inner I --public B3205 --board Unknown --image 3:/tmp/src/u-boot.bin >/dev/null
truncate -s 17825793 /tmp/src/big  # one byte over the kernel partition; sparse
printf 'not a key\n' > /tmp/src/bad.pem
# case|folder|build arguments|part of the message
while IFS='|' read -r name dir args message; do
  was=$(snapshot "$dir")
  sb_run "$MK" build -o "$dir/Program.bin" --inner I --public B3205 --board Unknown $args
  sb_eq "$name: refused" 1 "$SB_RC"
  sb_contains "$name: why" "$message" "$SB_ERR"
  sb_eq "$name: the previous package whole, nothing beside it" "$was" "$(snapshot "$dir")"
done <<'CASES'
missing image|/tmp/rel|--image 3:/tmp/src/u-boot.bin --image 4:/tmp/src/none|cannot open /tmp/src/none
refused board check|/tmp/rel|--image 3:/tmp/src/big|entry 3 (17825793 bytes) does not fit the kernel partition
refused plan|/tmp/rel|--image 3:/tmp/src/u-boot.bin --image uImage:/tmp/src/uImage|position 3 is given twice
signature fails|/tmp/rel|--image 3:/tmp/src/u-boot.bin --sign /tmp/src/bad.pem|/tmp/src/bad.pem is not an Ed25519 private key
write fails: file system full|/tmp/full|--image 3:/tmp/src/uImage|No space left on device
CASES
umount /tmp/full
# A build ended by a signal, here while it waits for an image from a pipe, removes its
# temporary file before it ends.
was=$(snapshot /tmp/rel)
mkfifo /tmp/src/pipe
"$MK" build -o /tmp/rel/Program.bin --inner I --public B3205 --board Unknown --image 3:/tmp/src/pipe >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  ls -A /tmp/rel | grep -q '^\.Program\.bin\.' && break
  sleep 0.1
done
if ls -A /tmp/rel | grep -q '^\.Program\.bin\.'; then
  kill -TERM "$pid"
  wait "$pid"
  sb_eq "signal while building: ended by it" 143 "$?"
  sb_eq "signal while building: the previous package whole, nothing beside it" "$was" "$(snapshot /tmp/rel)"
else
  sb_fail "signal while building: precondition not reached (no file beside the package)"
  kill -KILL "$pid"
  wait "$pid"
fi
rm -f /tmp/src/pipe /tmp/src/big
# A build that succeeds replaces the package whole and keeps its mode; a new package is
# 0644 less the umask, as a file the tool creates.
chmod 640 /tmp/rel/Program.bin
sb_run "$MK" build -o /tmp/rel/Program.bin --inner I --public B3205 --board Unknown --image 3:/tmp/src/u-boot.bin
sb_eq "over a package: replaced, its mode kept, nothing beside it" "0|640|Program.bin" \
  "$SB_RC|$(stat -c %a /tmp/rel/Program.bin)|$(ls -A /tmp/rel)"
sb_run "$MK" verify /tmp/rel/Program.bin
sb_eq "over a package: the new one is sound" 0 "$SB_RC"
for mask in 022 077; do
  rm -f /tmp/rel/Program.bin
  (umask "$mask" && "$MK" build -o /tmp/rel/Program.bin --inner I --public B3205 --board Unknown \
    --image 3:/tmp/src/u-boot.bin >/dev/null)
  sb_eq "new package, umask $mask: its mode" "$(printf '%o' $((0644 & ~0$mask)))" "$(stat -c %a /tmp/rel/Program.bin)"
done

# --version, and the exit statuses as --help states them.
sb_run "$MK" --help
sb_contains "--help states the exit statuses" "Exit status: 0 done" "$SB_OUT"
sb_contains "--help names the component words" "uImage 3, program 4" "$SB_OUT"
version=$(sed -n 's/.*UPDATE_TOOL_VERSION = "\(.*\)".*/\1/p' "$SOURCE_DIR/front/version_report.h")
sb_run "$MK" --version
sb_eq "--version: the update tool's version, exit 0" "0|mkpkg $version" "$SB_RC|$SB_OUT"
# case|arguments|status
while IFS='|' read -r name args status; do
  sb_run "$MK" $args
  sb_eq "exit status: $name" "$status" "$SB_RC"
done <<'CASES'
no command||2
unknown command|frobnicate|2
a refusal|build -o /tmp/pkg/x.bin|1
a problem|verify /tmp/pkg/bad.bin|1
done|verify /tmp/pkg/Program.bin|0
CASES

# A file that is no package: inspect shows what it can, verify says why it fails.
head -c 4096 /dev/zero | tr '\0' '\377' > /tmp/pkg/ff.bin
sb_run "$MK" inspect /tmp/pkg/ff.bin
sb_eq "inspect of all 0xFF exits 0" 0 "$SB_RC"
sb_contains "inspect of all 0xFF: table refused" "problem: sub-image table cannot be read" "$SB_OUT"
sb_run "$MK" verify /tmp/pkg/ff.bin
sb_eq "verify of all 0xFF fails" 1 "$SB_RC"
sb_contains "verify of all 0xFF: reader's message" "Read image file failed. BinFile:/tmp/pkg/ff.bin" "$SB_ERR"

# Validity against the sandbox's own /.version; no /proc/board_type here: "Unknown".
printf 'PUB:B3205P09\nINN:INNER-OLD\nBUILD:2024-01-01 10:00:00\n' > /.version
rm -f /var/log/update.log
sb_run "$P" valid 0 /tmp/pkg/Program.bin
sb_eq "newer package on a listed board" "Image version B3205P10 (Type 32000, Value 405100000, C 0), Board version B3205P09 (Type 32000, Value 405090000, C 0)
result 0 crc $sum head INNER-NEW package B3205P10 installed B3205P09 inner INNER-OLD" "$SB_OUT"
sb_contains "validity log" "Image PubVersion: B3205P10" "$(cat /var/log/update.log)"
printf 'PUB:B3205P10\nINN:INNER-OLD\n' > /.version
sb_run "$P" valid 0 /tmp/pkg/Program.bin
sb_contains "equal version refused" "result -2 crc $sum" "$SB_OUT"
sb_contains "equal version message" "not need update!" "$SB_OUT"
sb_run "$P" valid 1 /tmp/pkg/Program.bin
sb_contains "forced equal version accepted" "result 0" "$SB_OUT"
"$MK" build -o /tmp/pkg/other.bin --inner I --public B3205P11 --board KV820-A2 --image 0:/tmp/src/u-boot.bin >/dev/null
sb_run "$P" valid 1 /tmp/pkg/other.bin
sb_contains "unlisted board refused even when forced" "Board type is not compatible.
result -3" "$SB_OUT"

# RAM location: tmpfs and ramfs need no copy; the build tree's file system does.
sb_eq "package on tmpfs" 0 "$("$P" ramcopy /tmp/pkg/Program.bin)"
mkdir -p /mnt/ram && mount -t ramfs ramfs /mnt/ram && cp /tmp/pkg/Program.bin /mnt/ram/
sb_eq "package on ramfs" 0 "$("$P" ramcopy /mnt/ram/Program.bin)"
disk=$SANDBOX_OUT/disk
mkdir -p "$disk" && cp /tmp/pkg/Program.bin "$disk/Program.bin"
fstype=$(stat -f -c %t "$disk")
case "$fstype" in
  1021994|858458f6) echo "skip: the build tree is itself memory-backed" ;;
  *) sb_run "$P" ramcopy "$disk/Program.bin"
     sb_eq "package on a disk file system needs a copy" "1" "$(printf '%s' "$SB_OUT" | tail -n 1)"
     sb_contains "disk file system message" "update file $disk/Program.bin in fs 0x$fstype (neither 0x1021994 nor 0x858458f6)." "$SB_OUT" ;;
esac
sb_run "$P" ramcopy /tmp/none/Program.bin
sb_eq "missing package needs a copy" "update check fs of file /tmp/none/Program.bin error No such file or directory.
1" "$SB_OUT"
# /tmp/Program.bin is taken as RAM without a query, even when /tmp is not memory-backed.
# The build tree may itself lie under /tmp: run a copy of the probe from outside it.
cp "$P" /sandbox/package_probe
mount --bind "$disk" /tmp
sb_eq "/tmp/Program.bin on a disk: no copy, no query" "0" "$(/sandbox/package_probe ramcopy /tmp/Program.bin)"
umount /tmp

# The whole verify-only run of the update binary, once the session exists.
printf 'PUB:B3205P09\nINN:INNER-OLD\n' > /.version
sb_run "$UPDATE_BIN" -local /tmp/pkg all -check -wait
case "$SB_ERR" in
  *"session is not built yet"*) echo "skip: update -local DIR all -check needs the update session (not in this tree yet)" ;;
  *) sb_eq "update -local DIR all -check accepts the package" 0 "$SB_RC"
     sb_contains "the run checked the stored sum" "Read head crc: $sum, count file crc: $sum." "$(cat /var/log/update.log)"
     mkdir -p /tmp/badpkg && cp /tmp/pkg/bad.bin /tmp/badpkg/Program.bin
     sb_run "$UPDATE_BIN" -local /tmp/badpkg all -check
     sb_eq "a changed payload fails the verify-only run" 1 "$([ "$SB_RC" -ne 0 ] && echo 1 || echo 0)"
     sb_eq "a verify-only run does not reboot, even when it fails" 0 "$(sb_reboots)"
     # A head that fills all 256 bytes without a NUL, its crcSum running to byte 255: the
     # last digit counts, and the sound package passes. The checksum covers only the
     # payload, so the head can be rewritten in place.
     mkdir -p /tmp/fullhead && cp /tmp/pkg/Program.bin /tmp/fullhead/
     tail="\$r1\$B3205P10\$$sum"
     inner=$(head -c $((256 - ${#tail})) /dev/zero | tr '\0' I)
     printf '%s' "$inner$tail" | dd of=/tmp/fullhead/Program.bin conv=notrunc 2>/dev/null
     sb_eq "full head: 256 bytes, no NUL" 0 "$(head -c 256 /tmp/fullhead/Program.bin | tr -cd '\0' | wc -c)"
     sb_eq "full head: crcSum ends at byte 255" "${sum: -1}" "$(tail -c +256 /tmp/fullhead/Program.bin | head -c 1)"
     sb_run "$UPDATE_BIN" -local /tmp/fullhead all -check -wait
     sb_eq "full head: the verify-only run succeeds" 0 "$SB_RC"
     sb_contains "full head: the whole stored sum" "Read head crc: $sum, count file crc: $sum." "$(cat /var/log/update.log)"
     sb_run "$P" read /tmp/fullhead/Program.bin
     sb_contains "full head: the reader keeps the last byte" "head: $inner$tail" "$SB_OUT" ;;
esac

sb_done
