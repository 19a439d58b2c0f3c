# The flash write dispatcher with recording stand-ins for the flash tool (/tmp/busybox)
# and the NAND utilities (/usr/sbin, covered by a tmpfs inside the sandbox): the command
# chosen for each storage kind and target, the single erase, the retry rule, the
# read-back of each NAND write against the region's digest (writers that put a wrong byte
# once or always), the boot argument refresh after a tvconfig write, refused command
# lines, and the real applets behind /tmp/busybox.
source "$SANDBOX_LIB"
P=$PROBE_DIR/sandbox_flash_probe
PKG=/tmp/Program.bin
head -c 65536 /dev/urandom > $PKG

mount -t tmpfs -o mode=755 standin-sbin /usr/sbin
# A stand-in records "name args" in /tmp/calls, then fails as often as /tmp/fails.NAME
# says (with status 1, or by killing itself when /tmp/kill.NAME exists). A NAND writer
# that succeeds puts the file region it is given (-g/-l or --skip/-s) on its partition
# or volume, a file in the sandbox's own /dev, with the byte in its middle changed as
# often as /tmp/flips.NAME says, and exits 0 all the same.
standin() {
  cat > "$1" <<'EOS'
#!/bin/sh
name=$(basename "$0")
echo "$name $*" >> /tmp/calls
n=$(cat /tmp/fails.$name 2>/dev/null || echo 0)
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) > /tmp/fails.$name
  [ -e /tmp/kill.$name ] && kill -9 $$
  exit 1
fi
dev= skip= size= file=
while [ $# -gt 0 ]; do
  case "$1" in
    -p) dev=$2; shift ;;
    -g|--skip) skip=$2; shift ;;
    -l|-s) size=$2; shift ;;
    -m) file=$2; shift ;;
    /dev/ubi*) dev=$1 ;;
    *) file=$1 ;;
  esac
  shift
done
[ -n "$dev" ] && [ -n "$size" ] || exit 0
tail -c +$((skip + 1)) "$file" | head -c "$size" > "$dev"
f=$(cat /tmp/flips.$name 2>/dev/null || echo 0)
if [ "$f" -gt 0 ]; then
  echo $((f - 1)) > /tmp/flips.$name
  at=$((size / 2))
  b=$(od -A n -t u1 -j $at -N 1 "$dev" | tr -d ' ')
  printf "\\$(printf %03o $(((b + 1) % 256)))" | dd of="$dev" bs=1 seek=$at conv=notrunc 2>/dev/null
fi
exit 0
EOS
  chmod +x "$1"
}
for f in /tmp/busybox /usr/sbin/nandwrite /usr/sbin/nandwrite_mboot /usr/sbin/ubiupdatevol; do standin $f; done

# write KIND DEVICE [INNER_VERSION]: runs the dispatcher on $PKG, offset 4096, length
# 8192, flash offset 0x40000; leaves $OUT, $CALLS, $LOG (this run's log records).
write() {
  rm -f /tmp/calls /var/log/update.log
  OUT=$("$P" write "$2" "${PKG_PATH:-$PKG}" "$1" 4096 8192 0x40000 "${3:-}")
  CALLS=$(cat /tmp/calls 2>/dev/null)
  LOG=$(cat /var/log/update.log 2>/dev/null)
}
pauses() { printf '%s\n' "$OUT" | grep -c '^\[pause 1\]$'; }

# One command per storage kind and target.
while IFS='|' read -r kind dev calls; do
  write "$kind" "$dev"
  sb_eq "kind $kind $dev: result" "result=0" "$(printf '%s\n' "$OUT" | tail -n 1)"
  sb_eq "kind $kind $dev: commands" "$(printf '%b' "$calls")" "$CALLS"
  sb_contains "kind $kind $dev: begin record" "]Begin write flash, mtd:$dev" "$LOG"
  sb_contains "kind $kind $dev: end record" "]Write flash over." "$LOG"
done <<'EOT'
1|/dev/mtd5|busybox flashcp -g 4096 -l 8192 -o 262144 /tmp/Program.bin /dev/mtd0
1|/dev/mtd4|busybox flashcp -g 4096 -l 8192 -o 262144 /tmp/Program.bin /dev/mtd0
1|/dev/mtd3|busybox flash_eraseall /dev/mtd3
2|/dev/mtd4|busybox flash_eraseall /dev/mtd4\nnandwrite -p /dev/mtd4 -g 4096 -l 8192 -m /tmp/Program.bin
0|/dev/mtd6|busybox flash_eraseall /dev/mtd6\nnandwrite -p /dev/mtd6 -g 4096 -l 8192 -m /tmp/Program.bin
2|/dev/mtd1|nandwrite_mboot -g 4096 -l 8192 -m /tmp/Program.bin
2|/dev/mtd9|ubiupdatevol /dev/ubi0_0 --skip 4096 -s 8192 /tmp/Program.bin
EOT
write 2 /dev/mtd1
sb_eq "boot loader console" "MTD_BOOTLOAD" "$(printf '%s\n' "$OUT" | sed -n 2p)"
sb_contains "the command is logged" "]/usr/sbin/nandwrite_mboot -g 4096 -l 8192 -m /tmp/Program.bin" "$LOG"

# NAND configuration: /var/runtime is cleared, no flash command runs.
mkdir -p /var/runtime/log && echo x > /var/runtime/log/keep && echo y > /var/runtime/top
write 2 /dev/mtd3
sb_eq "NAND config: result 0, nothing run" "result=0:" "$(printf '%s\n' "$OUT" | tail -n 1):$CALLS"
sb_eq "NAND config: /var/runtime emptied" "" "$(ls -A /var/runtime)"
sb_contains "NAND config record" "]rm -rf /var/runtime/*." "$LOG"
mkdir -p /var/runtime/log

# tvconfig: the nvram switch only for inner versions beginning ENVRV300R002B06.
for inner in ENVRV300R002B06 ENVRV300R002B06SP1 ENVRV300R002B05 "" ENVRV300R002B0; do
  rm -f /tmp/fails.*
  both=$("$P" write /dev/mtd9 $PKG 2 0 1 0 "$inner" 2>&1)
  case $inner in
    ENVRV300R002B06*) sb_match "tvconfig '$inner' sets sync_mmap" 'sync_mmap|hal_nvram' "$both" ;;
    *) sb_lacks "tvconfig '$inner' leaves nvram alone" "sync_mmap" "$both" ;;
  esac
  sb_contains "tvconfig '$inner' console" "MTD_TVCONFIG" "$both"
done
echo 10 > /tmp/fails.ubiupdatevol
sb_lacks "failed tvconfig write: no nvram switch" "sync_mmap" "$("$P" write /dev/mtd9 $PKG 2 0 1 0 ENVRV300R002B06 2>&1)"

# Each NAND write is read back against the region's digest: one line per region; the
# boot loader's layout is its writer's own.
write 2 /dev/mtd4
sb_contains "nandwrite read back" "]read back /dev/mtd4: 8192 bytes, equal." "$LOG"
sb_eq "nandwrite: the partition holds the region" "$(tail -c +4097 $PKG | head -c 8192 | md5sum)" "$(md5sum < /dev/mtd4)"
write 2 /dev/mtd9
sb_contains "ubiupdatevol read back" "]read back /dev/ubi0_0: 8192 bytes, equal." "$LOG"
write 2 /dev/mtd1
sb_contains "boot loader not read back" "]/dev/mtd1 is not read back: nandwrite_mboot lays the boot loader out in its own way." "$LOG"
sb_lacks "boot loader: no read-back line" "read back /dev/mtd1" "$LOG"
write 1 /dev/mtd4
sb_lacks "NOR: flashcp verifies its own write" "read back" "$LOG"

# A writer that exits 0 after putting a wrong byte on flash: once, the partition is
# erased again and the next attempt reads back right; always, every attempt fails and the
# write fails. A volume update needs no erase.
# name|kind|device|read back|flips|result|writes|erases|pauses|read-back lines (differs, equal)
while IFS='|' read -r name kind dev back flips result writes erases pauses differs equal; do
  rm -f /tmp/fails.* /tmp/flips.*
  echo "$flips" > "/tmp/flips.$name"
  write "$kind" "$dev"
  what="$name wrong $flips time(s)"
  sb_eq "$what: result" "result=$result" "$(printf '%s\n' "$OUT" | tail -n 1)"
  sb_eq "$what: writes, erases, pauses" "$writes $erases $pauses" \
    "$(grep -c "^$name " /tmp/calls) $(grep -c "^busybox flash_eraseall" /tmp/calls) $(pauses)"
  sb_eq "$what: read-back lines that differ, equal" "$differs $equal" \
    "$(grep -c 'bytes, digest differs (crc' <<<"$LOG") $(grep -c 'bytes, equal\.$' <<<"$LOG")"
  sb_match "$what: the mismatch names the device" \
    "\\]read back $back: 8192 bytes, digest differs \\(crc [0-9a-f]{8}, expected [0-9a-f]{8}\\)\\." "$LOG"
  sb_eq "$what: erase, write and read-back order" "$(for i in $(seq 1 "$writes"); do
      [ "$erases" -gt 0 ] && echo erase; echo write; done)" \
    "$(sed -n 's/^busybox flash_eraseall .*/erase/p; s/^\(nandwrite\|ubiupdatevol\) .*/write/p' /tmp/calls)"
  if [ "$result" = 0 ]; then
    sb_contains "$what: the failed attempt is logged" "]NAND flash write failed[0]." "$LOG"
    sb_contains "$what: write over" "]Write flash over." "$LOG"
  else
    sb_contains "$what: final failure" "]NAND flash write final failed." "$LOG"
    sb_lacks "$what: never over" "Write flash over." "$LOG"
  fi
done <<'EOT'
nandwrite|2|/dev/mtd5|/dev/mtd5|1|0|2|2|1|1|1
nandwrite|2|/dev/mtd5|/dev/mtd5|10|-1|10|10|9|10|0
ubiupdatevol|2|/dev/mtd9|/dev/ubi0_0|1|0|2|0|1|1|1
ubiupdatevol|2|/dev/mtd9|/dev/ubi0_0|10|-1|10|0|9|10|0
EOT
rm -f /tmp/flips.*

# Without the region's digest a write that is to be read back is refused before the
# partition is erased.
FLASH_PROBE_DIGEST=none write 2 /dev/mtd5
sb_eq "no digest: refused, nothing run" "result=-1:" "$(printf '%s\n' "$OUT" | tail -n 1):$CALLS"
sb_contains "no digest: logged" "]no digest of bytes 4096+8192 of the package, /dev/mtd5 could not be read back." "$LOG"

# A tvconfig write whose boot argument refresh fails (no environment volume in the
# sandbox) fails; without a refresh due it succeeds.
write 2 /dev/mtd9 GNVRV300R004B01D0103
sb_eq "refresh failed: the tvconfig write fails" "result=-1" "$(printf '%s\n' "$OUT" | tail -n 1)"
sb_contains "refresh failed: named" "]Boot argument refresh after the tvconfig write failed." "$LOG"
sb_lacks "refresh failed: not over" "Write flash over." "$LOG"
write 2 /dev/mtd9 ENVRV300R002B16
sb_eq "no refresh due: the tvconfig write succeeds" "result=0" "$(printf '%s\n' "$OUT" | tail -n 1)"

# The retry rule: nine failures then success is success; ten failures give -1. Each
# failed attempt but the last is followed by a one-second pause.
while IFS='|' read -r name kind dev fails result records; do
  rm -f /tmp/fails.* /tmp/kill.*
  echo "$fails" > "/tmp/fails.$name"
  write "$kind" "$dev"
  sb_eq "$name fails $fails: result" "result=$result" "$(printf '%s\n' "$OUT" | tail -n 1)"
  sb_eq "$name fails $fails: attempts" "$((fails < 10 ? fails + 1 : 10))" "$(grep -c "^$name " /tmp/calls)"
  sb_eq "$name fails $fails: pauses" "$((fails < 10 ? fails : 9))" "$(pauses)"
  for r in $records; do sb_contains "$name fails $fails: record $r" "]${r//_/ }" "$LOG"; done
done <<'EOT'
nandwrite|2|/dev/mtd5|9|0|NAND_flash_write_failed[8].
nandwrite|2|/dev/mtd5|10|-1|NAND_flash_write_failed[9]. NAND_flash_write_final_failed.
nandwrite_mboot|2|/dev/mtd1|10|-1|NAND_flash_write_final_failed.
busybox|1|/dev/mtd4|9|0|NOR_flash_write_failed[8]_error_[1]
busybox|1|/dev/mtd3|10|-1|NOR_flash_write_failed[9]_error_[1] NOR_flash_write_final_failed.
EOT
sb_lacks "nine failures: no tenth failure record" "failed[9]" "$(rm -f /tmp/fails.*; echo 9 > /tmp/fails.nandwrite; write 2 /dev/mtd5; echo "$LOG")"

# A tool killed by a signal is a failed attempt.
rm -f /tmp/fails.*; echo 1 > /tmp/fails.nandwrite; touch /tmp/kill.nandwrite
write 2 /dev/mtd4
sb_eq "killed once, then success" "result=0 1" "$(printf '%s\n' "$OUT" | tail -n 1) $(pauses)"
sb_match "killed attempt is logged" 'killed by signal 9' "$LOG"
rm -f /tmp/kill.* /tmp/fails.*

# A failing NAND erase is retried as a write is (an eraser that died, a block that went
# bad under it): after one failure the second erase and the write run; one that fails
# every time ends the write with the erase command's own status after the tenth attempt,
# nothing written. Rows: failures, then result, pauses, erases and writes.
while read -r fails expected; do
  rm -f /tmp/fails.*; echo "$fails" > /tmp/fails.busybox
  write 2 /dev/mtd5
  sb_eq "erase failing $fails times" "$expected" "$(printf '%s\n' "$OUT" | tail -n 1) $(pauses) \
$(printf '%s\n' "$CALLS" | grep -c flash_eraseall) $(printf '%s\n' "$CALLS" | grep -c nandwrite)"
done <<EOT
1 result=0 1 2 1
9 result=0 9 10 1
10 result=1 9 10 0
EOT
sb_contains "erase failure record" "]Erase flash failed, err=1" "$LOG"
sb_lacks "erase failure code stays off the console" "err=1" "$OUT"
sb_contains "erase failure console" "Erase flash failed." "$OUT"

# Paths that cannot pass as one word of the command line (a blank, 64 or more
# characters) are refused before anything runs, so no partition is erased for a write
# that could never start; a 63-character path runs.
p63=/tmp/$(printf 'p%.0s' $(seq 1 58))
p64=/tmp/$(printf 'p%.0s' $(seq 1 59))
d64=/dev/$(printf 'm%.0s' $(seq 1 59))
cp $PKG "$p63"; cp $PKG "$p64"; mkdir -p "/tmp/my dir"; cp $PKG "/tmp/my dir/Program.bin"
while IFS='|' read -r kind dev path expected; do
  PKG_PATH=$path write "$kind" "$dev"
  sb_eq "kind $kind, ${#dev}-character device, ${#path}-character package '${path:0:12}...'" \
    "$expected" "$(printf '%s\n' "$OUT" | tail -n 1):$(pauses):$(printf '%s' "$CALLS" | grep -c .)"
done <<EOT
2|/dev/mtd5|/tmp/my dir/Program.bin|result=-1:0:0
2|/dev/mtd5|/tmp/my$(printf '\t')dir|result=-1:0:0
2|/dev/mtd5|$p64|result=-1:0:0
1|/dev/mtd5|$p64|result=-1:0:0
2|$d64|$PKG|result=-1:0:0
2|/dev/mtd5|$p63|result=0:0:2
EOT
PKG_PATH=$p64 write 2 /dev/mtd5
sb_contains "refused path record" "]Invalid argument: path /dev/mtd5 $p64" "$LOG"

# The real applets behind /tmp/busybox: NOR has no /dev/mtd0 here, the NAND erase meets
# a regular file.
ln -sf "$UPDATE_BIN" /tmp/busybox
write 1 /dev/mtd5
sb_eq "real flashcp without /dev/mtd0: ten failures" "result=-1 9" "$(printf '%s\n' "$OUT" | tail -n 1) $(pauses)"
sb_contains "real flashcp failure code" "NOR flash write failed[9] error [1]" "$LOG"
touch /dev/mtd4
write 2 /dev/mtd4
sb_eq "real flash_eraseall on a regular file" "result=1:" "$(printf '%s\n' "$OUT" | tail -n 1):$CALLS"
sb_contains "real flash_eraseall failure record" "Erase flash failed, err=1" "$LOG"

sb_done
