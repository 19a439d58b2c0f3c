# mkpkg's board checks: images against the partitions of the board profile's flash layout,
# compatibility list entries no recorder can report, and verify --installed against the
# recorder's own validity check.
source "$SANDBOX_LIB"
MK=$BUILD_DIR/tools/mkpkg
P=$PROBE_DIR/sandbox_package_probe

mkdir -p /tmp/src /tmp/pkg
printf 'tiny' > /tmp/src/tiny
"$MK" build -o /tmp/pkg/tiny.bin --inner I --public B3205 --board Unknown --image 3:/tmp/src/tiny >/dev/null

# Flash layout of profile 8 (128 KiB erase blocks): kernel 0x1100000 = 136 blocks,
# display configuration 0xA00000 = 80 blocks. build gets the image at its position;
# verify gets a package that build accepts (the image at the program position, whose
# partition is larger), with that table entry copied to the position: the checksum
# covers only the payload, so the package stays sound otherwise.
# case|position|size|message (empty: it fits)
while IFS='|' read -r name pos size message; do
  truncate -s "$size" /tmp/src/img  # sparse: what it holds does not matter
  rm -f /tmp/pkg/layout.bin
  sb_run "$MK" build -o /tmp/pkg/layout.bin --inner I --public B3205 --board Unknown --image "$pos:/tmp/src/img"
  if [ -z "$message" ]; then
    sb_eq "$name: build accepts it" "0|yes" "$SB_RC|$([ -e /tmp/pkg/layout.bin ] && echo yes)"
  else
    sb_eq "$name: build refuses it, writes nothing" "1|no" "$SB_RC|$([ -e /tmp/pkg/layout.bin ] && echo yes || echo no)"
    sb_eq "$name: build says why, in one line" "mkpkg: $message" "$SB_ERR"
  fi
  "$MK" build -o /tmp/pkg/moved.bin --inner I --public B3205 --board Unknown \
    --image 4:/tmp/src/img --image 12:/tmp/src/tiny >/dev/null || sb_fail "$name: package for verify"
  dd if=/tmp/pkg/moved.bin of=/tmp/pkg/moved.bin bs=1 skip=$((2052 + 4 * 144)) seek=$((2052 + pos * 144)) \
    count=144 conv=notrunc 2>/dev/null
  sb_run "$MK" verify /tmp/pkg/moved.bin
  if [ -z "$message" ]; then
    sb_eq "$name: verify accepts it" "0" "$SB_RC"
  else
    sb_eq "$name: verify refuses it, in one line" "1|mkpkg: /tmp/pkg/moved.bin: $message" "$SB_RC|$SB_ERR"
  fi
done <<'CASES'
kernel exactly its partition|3|17825792|
kernel one erase block over|3|17956864|entry 3 (17956864 bytes) does not fit the kernel partition /dev/mtd4: 137 erase blocks of 0x20000 bytes, the partition holds 136 (0x1100000 bytes, layout row "kernel" of board profile 8)
kernel one byte over|3|17825793|entry 3 (17825793 bytes) does not fit the kernel partition /dev/mtd4: 137 erase blocks of 0x20000 bytes, the partition holds 136 (0x1100000 bytes, layout row "kernel" of board profile 8)
display configuration one byte over|11|10485761|entry 11 (10485761 bytes) does not fit the display configuration partition /dev/mtd9: 81 erase blocks of 0x20000 bytes, the partition holds 80 (0xA00000 bytes, layout row "tvconfig" of board profile 8)
configuration, never written to flash|2|8388609|
CASES
# --profile none checks no layout: a package too large on purpose, for a recorder's test.
truncate -s 17825793 /tmp/src/img
sb_run "$MK" build -o /tmp/pkg/layout.bin --inner I --public B3205 --board Unknown --profile none --image 3:/tmp/src/img
sb_eq "--profile none: build takes an oversized kernel" 0 "$SB_RC"
sb_run "$MK" verify /tmp/pkg/layout.bin --profile none
sb_eq "--profile none: verify takes it" 0 "$SB_RC"
sb_run "$MK" verify /tmp/pkg/layout.bin
sb_eq "without it: verify refuses it" 1 "$SB_RC"
rm -f /tmp/src/img /tmp/pkg/moved.bin /tmp/pkg/layout.bin

# The board profile comes from the tool's own table; build and verify refuse any other.
for command in "build -o /tmp/pkg/p.bin --inner I --public B3205 --board Unknown --image 3:/tmp/src/tiny" \
               "verify /tmp/pkg/tiny.bin"; do
  sb_run "$MK" $command --profile 9
  sb_eq "${command%% *} --profile 9" "1|mkpkg: no board profile \"9\" in the tool's board table (the recorder selects 8)" \
    "$SB_RC|$SB_ERR"
done
sb_run "$MK" verify /tmp/pkg/tiny.bin --profile 8
sb_eq "verify --profile 8" 0 "$SB_RC"

# Compatibility list entries. build takes them as given; verify reads them from a
# package whose list region (bytes 256..2047, outside the checksum) was rewritten.
# case|entries, "$"-separated (printf format)|message (empty: accepted)
while IFS='|' read -r name list message; do
  IFS='$' read -r -d '' -a boards < <(printf "$list")
  args=()
  for b in "${boards[@]}"; do args+=(--board "$b"); done
  rm -f /tmp/pkg/list.bin
  if [ "${#boards[@]}" -le 64 ]; then
    sb_run "$MK" build -o /tmp/pkg/list.bin --inner I --public B3205 "${args[@]}" --image 3:/tmp/src/tiny
    if [ -z "$message" ]; then
      sb_eq "$name: build accepts it" 0 "$SB_RC"
    else
      sb_eq "$name: build refuses it, writes nothing" "1|mkpkg: $message|no" \
        "$SB_RC|$SB_ERR|$([ -e /tmp/pkg/list.bin ] && echo yes || echo no)"
    fi
  fi
  cp /tmp/pkg/tiny.bin /tmp/pkg/list.bin
  { printf "$list"; head -c 1792 /dev/zero; } | head -c 1792 |
    dd of=/tmp/pkg/list.bin bs=1 seek=256 conv=notrunc 2>/dev/null
  sb_run "$MK" verify /tmp/pkg/list.bin
  if [ -z "$message" ]; then
    sb_eq "$name: verify accepts it" 0 "$SB_RC"
  else
    sb_eq "$name: verify refuses it, in one line" "1|mkpkg: /tmp/pkg/list.bin: $message" "$SB_RC|$SB_ERR"
  fi
done <<CASES
two names joined by a line break|KV820-A2\$KV810-A1\nKV820-A2|unknown board type "KV810-A1\\nKV820-A2": it holds a line break, and a recorder's board type is one line
the board type of a recorder without a board file|Unknown\$KV820-A2|
a 65th entry|$(for i in $(seq 1 64); do printf 'B%d$' "$i"; done)KV820-A2|unknown board type "KV820-A2": entry 65 of the compatibility list, and a recorder reads 64 only
CASES

# verify --installed against the recorder's own check (the package probe runs
# UPDATE_CheckValid with /.version): the same verdict, and the rule that decided it.
"$MK" build -o /tmp/pkg/A0200P01.bin --inner I --public A0200P01 --board Unknown --image 3:/tmp/src/tiny >/dev/null
# case|installed|mkpkg's status|recorder's result|line
while IFS='|' read -r name installed rc result line; do
  printf 'PUB:%s\nINN:I\n' "$installed" > /.version
  sb_run "$P" valid 0 /tmp/pkg/A0200P01.bin
  sb_contains "$name: the recorder's result" "result $result " "$SB_OUT"
  sb_run "$MK" verify /tmp/pkg/A0200P01.bin --installed "$installed"
  if [ "$rc" = 0 ]; then
    sb_eq "$name: verify" "0|/tmp/pkg/A0200P01.bin: a recorder running $installed $line
/tmp/pkg/A0200P01.bin: ok" "$SB_RC|$SB_OUT"
  else
    sb_eq "$name: verify" "1|mkpkg: /tmp/pkg/A0200P01.bin: a recorder running $installed $line" "$SB_RC|$SB_ERR"
  fi
done <<'CASES'
newer|A0200P00|0|0|takes it: newer: value 100010000 above the installed 100000000
same|A0200P01|1|-2|refuses it: not newer: the same version (value 100010000)
older|A0200P02|1|-2|refuses it: not newer: older (value 100010000 below the installed 100020000)
type digits differ|A0103P01|1|-2|refuses it: not newer: type digits 02 differ from the installed 01
installed test build|A0103P01T|0|0|takes it: newer: the installed version ends in "T" (a test build), which is always newer
installed version unreadable|Unknown|1|-2|refuses it: not newer: the installed version "Unknown" is not valid
CASES

sb_done
