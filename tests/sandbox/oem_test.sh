# OEM customization and language configuration with the real unzip, tar, cat and grep
# and the recording stand-ins of loadtools and flash_tool (tests/sandbox/standins).
# The nvram listing is a file given to the probe (OEM_NVRAM): the sandbox's procfs has
# no board files.
source "$SANDBOX_LIB"
P=$PROBE_DIR/sandbox_oem_probe
PY=/usr/bin/python3
A=/arch
REC=/var/standins/record
LOG=/var/log/update.log
S=/var/t  # the test's own scratch files
mkdir -p $S

$PY "$SOURCE_DIR/tests/sandbox/oem_archives.py" $A || { echo "cannot build archives"; exit 1; }
# The partitions and the volume the NAND writers' stand-ins write below (the sandbox's
# own /dev) exist from the start: the run changes only what they hold.
touch /dev/mtd4 /dev/mtd5 /dev/mtd6 /dev/ubi0_0
touch /var/.start

export OEM_NVRAM=$S/nvram.listing
printf 'BOOT_MODE:1\nDEVICE_SERIAL_NUMBER:DEV-0042\nMAC_ADDRESS:02:11:22:33:44:55\nBOARD_SERIAL_NUMBER:BRD-9\n' > $OEM_NVRAM

# Fresh state for one case: no unpacked data, no records, a time stamp for the check
# of what was written.
reset() {
  rm -rf /tmp/oem /tmp/bootlogo_non.gz /tmp/res_compress.tar.gz /tmp/custom.zip /var/standins $LOG
  mkdir -p /var/standins
  : > $REC
  touch /var/.stamp
}
# Files written since the stamp outside the places a pass may write.
stray() {
  find / /tmp /var /dev/shm -xdev -newer /var/.stamp 2>/dev/null |
    grep -vxE '/tmp|/tmp/oem(/.*)?|/tmp/(bootlogo_non\.gz|res_compress\.tar\.gz|custom\.zip|cfginfo\.txt)|/var|/var/t(/.*)?|/var/standins(/.*)?|/var/log|/var/log/update\.log|/outside' || true
}
run_custom() {
  cp "$A/$1" /tmp/custom.zip
  touch /var/.stamp
  sb_run "$P" custom /tmp/custom.zip
}

# ---- all four members ----
reset
run_custom full.zip
sb_eq "full archive: result" "result 0" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
sb_eq "full archive: utility calls in order" "loadtools /tmp/oem/manuinfoTmp.txt ManuInfo
loadtools /tmp/oem/cfginfo.txt CfgInfo
flash_tool w /tmp/bootlogo_non.gz
flash_tool w /tmp/res_compress.tar.gz" "$(cat $REC)"
sb_eq "manufacturing file merged with the device values" "PRODUCT:NVR-8
DEVICE_SERIAL_NUMBER:DEV-0042
MAC_ADDRESS:02:11:22:33:44:55
BOARD_SERIAL_NUMBER:BRD-9
VENDOR:ACME" "$(cat /var/standins/ManuInfo)"
sb_eq "archive's manufacturing file left as it was" 0 "$(cmp -s $A/member.manuinfo.txt /tmp/oem/manuinfo.txt; echo $?)"
sb_eq "configuration handed over unchanged" 0 "$(cmp -s $A/member.cfginfo.txt /var/standins/CfgInfo; echo $?)"
sb_eq "logo moved to /tmp and written" "0 absent" \
  "$(cmp -s $A/member.bootlogo_non.gz /var/standins/flash/bootlogo_non.gz; echo $?) $([ -e /tmp/oem/bootlogo_non.gz ] && echo present || echo absent)"
sb_eq "resource archive packed with tar and written" "res.zip" "$(tar tzf /var/standins/flash/res_compress.tar.gz)"
mkdir -p $S/unpacked && tar xzf /var/standins/flash/res_compress.tar.gz -C $S/unpacked
sb_eq "packed resource archive holds the member" 0 "$(cmp -s $A/member.res.zip $S/unpacked/res.zip; echo $?)"
rm -rf $S/unpacked
log=$(cat $LOG)
sb_contains "unpack command logged" "mkdir -p /tmp/oem;unzip /tmp/custom.zip -d /tmp ." "$log"
sb_contains "loader command logged" "]loadtools /tmp/oem/manuinfoTmp.txt ManuInfo" "$log"
sb_lacks "no failure line" "failed" "$log"
sb_eq "nothing written outside /tmp/oem and the known files" "" "$(stray)"

# Info-ZIP's own zip makes an archive of the same tree (with its extra fields).
reset
mkdir -p $S/tree/oem
for m in manuinfo.txt cfginfo.txt bootlogo_non.gz res.zip; do cp "$A/member.$m" "$S/tree/oem/$m"; done
(cd $S/tree && zip -qr $S/infozip.zip oem)
rm -rf $S/tree
cp $S/infozip.zip /tmp/custom.zip
sb_run "$P" custom /tmp/custom.zip
sb_eq "archive made by zip: all four pieces" "result 0|4" "$(printf '%s\n' "$SB_OUT" | tail -n 1)|$(wc -l < $REC)"

# The same archive unpacked by Info-ZIP's unzip instead of busybox's.
reset
mkdir -p $S/infozip-bin && ln -sf /usr/bin/unzip $S/infozip-bin/unzip
cp $A/full.zip /tmp/custom.zip
PATH=$S/infozip-bin:$PATH sb_run "$P" custom /tmp/custom.zip
sb_eq "Info-ZIP unzip: all four pieces" "result 0|4" "$(printf '%s\n' "$SB_OUT" | tail -n 1)|$(wc -l < $REC)"
sb_match "Info-ZIP unzip did the unpacking" "(extracting|inflating): /tmp/oem/cfginfo.txt" "$SB_OUT"

# Without a listing file the queries read /proc/nvram, which the sandbox lacks: every
# manufacturing line stays as the archive has it.
reset
cp $A/full.zip /tmp/custom.zip
OEM_NVRAM= sb_run "$P" custom /tmp/custom.zip
sb_eq "no nvram listing: archive lines kept" 0 "$(cmp -s $A/member.manuinfo.txt /var/standins/ManuInfo; echo $?)"
sb_contains "no nvram listing: the query read /proc/nvram" "/proc/nvram" "$SB_ERR"

# ---- each member missing in turn ----
for missing in manuinfo.txt cfginfo.txt bootlogo_non.gz res.zip; do
  reset
  run_custom "no-$missing.zip"
  calls=$(cat $REC)
  log=$(cat $LOG)
  sb_eq "without $missing: result" "result 0" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
  sb_eq "without $missing: three utility calls" 3 "$(wc -l < $REC)"
  sb_lacks "without $missing: no failure line" "failed" "$log"
  sb_contains "without $missing: manufacturing file looked for" "UPDATE_LoadManuInfo file : /tmp/oem/manuinfo.txt." "$log"
  case $missing in
    manuinfo.txt) sb_lacks "without $missing: no ManuInfo load" "ManuInfo" "$calls" ;;
    cfginfo.txt) sb_lacks "without $missing: no CfgInfo load" "CfgInfo" "$calls" ;;
    bootlogo_non.gz) sb_lacks "without $missing: logo not written" "bootlogo_non.gz" "$calls" ;;
    res.zip) sb_lacks "without $missing: resources not written" "res_compress" "$calls" ;;
  esac
done

# ---- failing utilities: logged, the pass goes on ----
# Pattern lines of /var/standins/fail | expected failure lines (";"-separated).
while IFS='|' read -r fail expected; do
  reset
  printf '%b' "$fail" > /var/standins/fail
  run_custom full.zip
  log=$(cat $LOG)
  sb_eq "failing '$fail': result 0" "result 0" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
  sb_eq "failing '$fail': every piece still tried" 4 "$(wc -l < $REC)"
  IFS=';' read -ra lines <<< "$expected"
  for line in "${lines[@]}"; do sb_contains "failing '$fail': logs $line" "$line" "$log"; done
  sb_eq "failing '$fail': failure lines" "${#lines[@]}" "$(grep -c 'failed\.$' $LOG)"
done <<'CASES'
flash_tool w /tmp/bootlogo_non.gz|UPDATE_LoadLogoFile bootlogo_non.gz failed.
flash_tool w /tmp/res_compress|UPDATE_LoadLogoFile res.zip failed.
ManuInfo|UPDATE_LoadManuInfo failed.
CfgInfo|UPDATE_LoadCfgInfo failed.
loadtools\nflash_tool|UPDATE_LoadManuInfo failed.;UPDATE_LoadCfgInfo failed.;UPDATE_LoadLogoFile bootlogo_non.gz failed.;UPDATE_LoadLogoFile res.zip failed.
CASES

# ---- archives that must not place files outside /tmp/oem ----
for a in dotdot dotdotoem absolute symlink dotpart repeated hidden localname unicode unicodecentral encrypted \
         extlink extrepeated extencrypted garbage empty; do
  reset
  mkdir -p /outside
  run_custom "$a.zip"
  sb_eq "$a: refused" "result -1" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
  sb_contains "$a: refusal logged" "tar file /tmp/custom.zip failed." "$(cat $LOG)"
  sb_eq "$a: no utility ran, nothing unpacked" "|absent" "$(cat $REC)|$([ -e /tmp/oem ] && echo present || echo absent)"
  sb_eq "$a: nothing written outside" "" "$(stray; ls -A /outside)"
done
# ---- archives too large for /tmp ----
# The unpacked sizes the archive states are held against 32 MiB, and with the archive's
# own size against the free space of /tmp, before anything is unpacked. large.zip
# unpacks to a little over 3 MiB: 4 MiB is enough, though not twice that.
# archive | size of /tmp | result | reason
while IFS='|' read -r a size result reason; do
  reset
  mount -o remount,size=$size /tmp
  run_custom "$a.zip"
  left=$([ -e /tmp/oem ] && echo present || echo absent)
  mount -o remount,size=50% /tmp
  sb_eq "$a.zip, /tmp of $size: result" "result $result" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
  if [ "$result" = 0 ]; then
    sb_eq "$a.zip, /tmp of $size: loaded" "loadtools /tmp/oem/cfginfo.txt CfgInfo
flash_tool w /tmp/res_compress.tar.gz" "$(cat $REC)"
  else
    sb_contains "$a.zip, /tmp of $size: refusal logged" "custom archive /tmp/custom.zip refused: $reason" "$(cat $LOG)"
    sb_eq "$a.zip, /tmp of $size: no utility ran, nothing unpacked" "|absent" "$(cat $REC)|$left"
    sb_lacks "$a.zip, /tmp of $size: unzip never ran" "unzip" "$(cat $LOG)"
  fi
done <<'CASES'
bomb|50%|-1|it unpacks to more than the 32 MiB customization data may take
large|3m|-1|its unpacked members and the archive itself take more than /tmp has free
large|4m|0|
large|50%|0|
CASES

# ---- harmless members beside oem/ ----
# An archive that Info-ZIP's zip -r makes of a folder a Mac has left its "__MACOSX/"
# in, with a readme: the oem/ pieces load, with busybox's unzip and with Info-ZIP's, and
# the other members stay in the archive.
mkdir -p $S/mac/oem $S/mac/__MACOSX/oem
for m in manuinfo.txt cfginfo.txt bootlogo_non.gz res.zip; do
  cp "$A/member.$m" "$S/mac/oem/$m"
  printf 'resource fork' > "$S/mac/__MACOSX/oem/._$m"
done
printf 'read me\n' > $S/mac/README.txt
(cd $S/mac && zip -qr $S/mac.zip oem __MACOSX README.txt)
rm -rf $S/mac
for unzip in busybox infozip; do
  reset
  cp $S/mac.zip /tmp/custom.zip
  touch /var/.stamp
  if [ $unzip = infozip ]; then PATH=$S/infozip-bin:$PATH sb_run "$P" custom /tmp/custom.zip
  else sb_run "$P" custom /tmp/custom.zip; fi
  sb_eq "zip -r with extras, $unzip unzip: all four pieces" "result 0|4" "$(printf '%s\n' "$SB_OUT" | tail -n 1)|$(wc -l < $REC)"
  sb_eq "zip -r with extras, $unzip unzip: configuration handed over" 0 "$(cmp -s $A/member.cfginfo.txt /var/standins/CfgInfo; echo $?)"
  sb_contains "zip -r with extras, $unzip unzip: only oem/ named to unzip" \
    "mkdir -p /tmp/oem;unzip /tmp/custom.zip 'oem/*' -d /tmp ." "$(cat $LOG)"
  sb_eq "zip -r with extras, $unzip unzip: the others stay in the archive" "absent absent|" \
    "$([ -e /tmp/__MACOSX ] && echo present || echo absent) $([ -e /tmp/README.txt ] && echo present || echo absent)|$(stray)"
  sb_eq "zip -r with extras, $unzip unzip: /tmp/oem holds the oem/ members" \
    "cfginfo.txt manuinfo.txt manuinfoTmp.txt res.zip" "$(ls -A /tmp/oem | sort | xargs)"
done

# A member named like the tool beside oem/ never reaches /tmp/busybox.
reset
printf 'the tool\n' > /tmp/busybox
run_custom rootmember.zip
sb_eq "member busybox beside oem/: oem/ loaded" "result 0|loadtools /tmp/oem/cfginfo.txt CfgInfo" \
  "$(printf '%s\n' "$SB_OUT" | tail -n 1)|$(cat $REC)"
sb_eq "member busybox beside oem/: /tmp/busybox unchanged" "the tool" "$(cat /tmp/busybox)"
sb_eq "member busybox beside oem/: nothing written outside" "" "$(stray)"
rm -f /tmp/busybox

# Nothing under oem/: nothing to unpack or load.
reset
run_custom onlyextras.zip
sb_eq "nothing under oem/: result 0, nothing run" "result 0|" "$(printf '%s\n' "$SB_OUT" | tail -n 1)|$(cat $REC)"
sb_contains "nothing under oem/: logged" "custom archive /tmp/custom.zip holds nothing under oem/." "$(cat $LOG)"
sb_eq "nothing under oem/: nothing unpacked" "absent|" "$([ -e /tmp/oem ] && echo present || echo absent)|$(stray)"

# The hostile archives are real threats for the unzip implementations at hand.
# (Both strip the "../", so the member lands beside oem/, as /tmp/escape_* would.)
mkdir -p $S/w/bb $S/w/iz
unzip -o $A/localname.zip -d $S/w/bb >/dev/null 2>&1
/usr/bin/unzip -o $A/unicode.zip -d $S/w/iz >/dev/null 2>&1
sb_eq "witness: busybox unzip follows a differing local name" yes "$([ -e $S/w/bb/escape_local ] && echo yes)"
sb_eq "witness: Info-ZIP unzip follows a Unicode path field" yes "$([ -e $S/w/iz/escape_unicode ] && echo yes)"
rm -rf $S/w

# An archive that unzip itself cannot read: its status is returned.
reset
printf 'PK\005\006%018d' 0 | tr 0 '\0' > $S/onlyend.zip
cp $S/onlyend.zip /tmp/custom.zip
sb_run "$P" custom /tmp/custom.zip
sb_match "empty archive: a clear result" "^result -?[0-9]+$" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
sb_eq "empty archive: no utility ran" "" "$(cat $REC)"

# ---- manufacturing file merge ----
reset
mkdir -p /tmp/oem
printf 'FIRST:1\nMAC_ADDRESS:aa:bb\nLAST:3\n' > /tmp/oem/in.txt
sb_run "$P" adapt /tmp/oem/in.txt /tmp/oem/out.txt
sb_eq "MAC line replaced, others in order" "FIRST:1
MAC_ADDRESS:02:11:22:33:44:55
LAST:3" "$(cat /tmp/oem/out.txt)"

# Listings that print nothing, nothing for the key, 10,000 characters, or are missing.
long=$(head -c 10000 /dev/zero | tr '\0' 'x')
printf 'DEVICE_SERIAL_NUMBER:OLD\nno colon MAC_ADDRESS here\nMAC_ADDRESS:old\nEND:1' > /tmp/oem/in.txt
while IFS='|' read -r listing expect; do
  case $listing in
    empty) : > $OEM_NVRAM ;;
    nokey) printf 'OTHER:1\n' > $OEM_NVRAM ;;
    long) printf 'MAC_ADDRESS:%s\n' "$long" > $OEM_NVRAM ;;
    missing) rm -f $OEM_NVRAM ;;
  esac
  sb_run "$P" adapt /tmp/oem/in.txt /tmp/oem/out.txt
  sb_eq "listing $listing: result" "result 0" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
  # A run of x is shown as x*COUNT.
  sb_eq "listing $listing: merged file" "$(printf "$expect")" "$(sed 's/x\{20,\}/<x*&>/' /tmp/oem/out.txt | awk '{ if (match($0, /<x\*x+>/)) { n = RLENGTH - 4; sub(/<x\*x+>/, "x*" n) } print }')"
done <<'CASES'
empty|DEVICE_SERIAL_NUMBER:OLD\nno colon MAC_ADDRESS here\nMAC_ADDRESS:old\nEND:1
nokey|DEVICE_SERIAL_NUMBER:OLD\nno colon MAC_ADDRESS here\nMAC_ADDRESS:old\nEND:1
long|DEVICE_SERIAL_NUMBER:OLD\nno colon MAC_ADDRESS here\nMAC_ADDRESS:x*498\nEND:1
missing|DEVICE_SERIAL_NUMBER:OLD\nno colon MAC_ADDRESS here\nMAC_ADDRESS:old\nEND:1
CASES
printf 'BOOT_MODE:1\nDEVICE_SERIAL_NUMBER:DEV-0042\nMAC_ADDRESS:02:11:22:33:44:55\nBOARD_SERIAL_NUMBER:BRD-9\n' > $OEM_NVRAM

# 5000-character lines: copied whole; a key inside a long line is no key; a long MAC
# line is replaced whole.
reset
mkdir -p /tmp/oem
body=$(head -c 4990 /dev/zero | tr '\0' 'y')
{ printf 'LONG:%s\n' "$body"; printf '%sMAC_ADDRESS:inside\n' "$(head -c 506 /dev/zero | tr '\0' 'z')"
  printf 'MAC_ADDRESS:%s\n' "$body"; printf 'no colon at all %s\n' "$body"; printf 'END:1\n'; } > /tmp/oem/manuinfo.txt
sed -n '1p;2p;4p;5p' /tmp/oem/manuinfo.txt > $S/expect_rest
sb_run "$P" manu /tmp/oem/manuinfo.txt
sb_eq "long lines: loaded" "result 0" "$(printf '%s\n' "$SB_OUT" | tail -n 1)"
sb_eq "long lines: five lines out" 5 "$(wc -l < /var/standins/ManuInfo)"
sb_eq "long MAC line replaced whole" "MAC_ADDRESS:02:11:22:33:44:55" "$(sed -n 3p /var/standins/ManuInfo)"
sb_eq "other long lines copied byte for byte" 0 "$(sed -n '1p;2p;4p;5p' /var/standins/ManuInfo | cmp -s - $S/expect_rest; echo $?)"
rm -f $S/expect_rest

# Unreadable source and unwritable output.
reset
sb_run "$P" adapt /tmp/oem/none.txt /tmp/oem/out.txt
sb_eq "missing source: -1" "Read MaunInfoFile: /tmp/oem/none.txt failed
result -1" "$SB_OUT"
mkdir -p /tmp/oem && printf 'A:1\n' > /tmp/oem/manuinfo.txt
sb_run "$P" adapt /tmp/oem/manuinfo.txt /tmp/nodir/out.txt
sb_eq "unwritable output: -1" "Write MaunInfoFile: /tmp/nodir/out.txt failed
result -1" "$SB_OUT"
mkdir -p $S/small && mount -t tmpfs -o size=16k small $S/small
$PY -c 'import sys; sys.stdout.write("".join("KEY_%d:%s\n" % (i, "y" * 100) for i in range(2000)))' > /tmp/oem/big.txt
sb_run "$P" adapt /tmp/oem/big.txt $S/small/out.txt
sb_eq "full file system: write error reported" "Write MaunInfoFile: $S/small/out.txt failed
result -1" "$SB_OUT"
umount $S/small && rmdir $S/small
sb_run "$P" manu /tmp/oem/missing.txt
sb_eq "LoadManuInfo without a file: 0, nothing run" "result 0|" "$(printf '%s\n' "$SB_OUT" | tail -n 1)|$(cat $REC)"

# Names with shell characters reach the utilities as one word.
reset
mkdir -p /tmp/oem
printf '@@\r\n$$\r\n' > "/tmp/oem/a b;touch \$(echo pwned)"
sb_run "$P" cfg "/tmp/oem/a b;touch \$(echo pwned)"
sb_eq "quoted file name: one argument, no command run" "result 0|loadtools /tmp/oem/a b;touch \$(echo pwned) CfgInfo|absent" \
  "$(printf '%s\n' "$SB_OUT" | tail -n 1)|$(cat $REC)|$([ -e /pwned ] || [ -e /tmp/oem/pwned ] && echo present || echo absent)"

# ---- language configuration ----
mkdir -p /var/devcap
X=/var/devcap/devcap.xml
devcap() { printf '<?xml version="1.0"?>\n<DevCap><Net/><Ui><ACustomCfg SupportLanguage="%s" Other="1"/></Ui><Lang><CurLanguage>%s</CurLanguage></Lang></DevCap>\n' "$1" "$2" > $X; }
# SupportLanguage | CurLanguage | probe "caps" line | expected cfginfo lines (\n between) or "-"
while IFS='|' read -r support current caps cfg; do
  reset
  devcap "$support" "$current"
  sb_run "$P" caps
  sb_eq "caps '$support' '$current'" "$caps" "$(printf '%s\n' "$SB_OUT" | grep '^caps')"
  sb_run "$P" language
  if [ "$cfg" = - ]; then
    sb_eq "language '$support' '$current': nothing loaded" "" "$(cat $REC)"
  else
    sb_eq "language '$support' '$current': loader call" "loadtools /tmp/cfginfo.txt CfgInfo" "$(cat $REC)"
    sb_eq "language '$support' '$current': cfginfo" "$(printf "$cfg" | sed 's/$/\r/')" "$(cat /var/standins/CfgInfo)"
  fi
  sb_eq "language '$support' '$current': cfginfo removed" absent "$([ -e /tmp/cfginfo.txt ] && echo present || echo absent)"
done <<'CASES'
3,0,0,0|1|caps 0 1 3,0,0,0|@@\nE_CONFIG_VER:1.00\nDEFAULT_LANGUAGE:EN\nSUPPORT_LANGUAGE:3,0,0,0\n$$
4294967295,0,0,0|1|caps 0 1 4294967295,0,0,0|@@\nE_CONFIG_VER:1.00\nDEFAULT_LANGUAGE:EN\nSUPPORT_LANGUAGE:ffffffff,0,0,0\n$$
3,0,0,0|257|caps 0 1 3,0,0,0|@@\nE_CONFIG_VER:1.00\nDEFAULT_LANGUAGE:EN\nSUPPORT_LANGUAGE:3,0,0,0\n$$
0,0,0,8|99|caps 0 99 0,0,0,8|@@\nE_CONFIG_VER:1.00\nSUPPORT_LANGUAGE:0,0,0,8\n$$
0,8,0,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1|35|caps 0 35 0,8,0,0|@@\nE_CONFIG_VER:1.00\nDEFAULT_LANGUAGE:PT_BR\nSUPPORT_LANGUAGE:0,8,0,0\n$$
3,0,0,0|2|caps -1 7 7,7,7,7|-
3,0,0,0|200|caps -1 7 7,7,7,7|-
4294967296,0,0,0|1|caps 0 1 4294967295,0,0,0|@@\nE_CONFIG_VER:1.00\nDEFAULT_LANGUAGE:EN\nSUPPORT_LANGUAGE:ffffffff,0,0,0\n$$
3abc, 4x,,|1abc|caps 0 1 3,4,0,0|@@\nE_CONFIG_VER:1.00\nDEFAULT_LANGUAGE:EN\nSUPPORT_LANGUAGE:3,4,0,0\n$$
a,b|1|caps -1 7 7,7,7,7|-
3|one|caps 0 0 3,0,0,0|@@\nE_CONFIG_VER:1.00\nDEFAULT_LANGUAGE:ZH\nSUPPORT_LANGUAGE:3,0,0,0\n$$
3,0,0,0|4294967297|caps -1 7 7,7,7,7|-
CASES

# Numbers convert as the standard unsigned conversion does, without messages; only a
# number above 4294967295 (taken as 4294967295) is reported.
reset
devcap '3abc,0' '1x'
sb_run "$P" language
sb_eq "numbers with trailing text: no message" "" "$(printf '%s\n' "$SB_OUT" | grep -v '^result' | grep -v '^Get xml')"
reset
devcap '99999999999,0' '4294967297'
sb_run "$P" language
sb_contains "set word above 32 bits: reported" \
  "SupportLanguage(99999999999,0) holds a number above 4294967295, taken as 4294967295." "$SB_OUT"
sb_contains "default above 32 bits: reported" \
  "CurLanguage(4294967297) is a number above 4294967295, taken as 4294967295." "$SB_OUT"
sb_contains "default above 32 bits: none" "Default language(255) is not in support language(4294967295/0/0/0)." "$SB_OUT"

reset
devcap 3,0,0,0 2
sb_run "$P" language
sb_contains "default outside the set: message" "Default language(2) is not in support language(3/0/0/0)." "$SB_OUT"
sb_contains "default outside the set: in the log" "Default language(2) is not in support language(3/0/0/0)." "$(cat $LOG)"

# Missing pieces and unreadable files: probe output lines except the result.
while IFS='|' read -r name expect; do
  reset
  case $name in
    nofile) rm -f $X ;;
    nocur) printf '<DevCap><ACustomCfg SupportLanguage="0,0,0,0"/></DevCap>' > $X ;;
    nothing) printf '<DevCap><Other/></DevCap>' > $X ;;
    nocustom) printf '<DevCap><CurLanguage>1</CurLanguage></DevCap>' > $X ;;
    noattr) printf '<DevCap><ACustomCfg/><CurLanguage>1</CurLanguage></DevCap>' > $X ;;
    broken) printf '<DevCap><ACustomCfg SupportLanguage="3"><CurLanguage>1</Cur></DevCap>' > $X ;;
    # Fixed bytes: random ones now and then hold text the XML reader takes for a node.
    notxml) python3 -c 'import random, sys; random.seed(29); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(3000)))' > $X ;;
    directory) rm -f $X; mkdir $X ;;
  esac
  sb_run "$P" language
  sb_eq "capability file $name" "$(printf "$expect")" "$(printf '%s\n' "$SB_OUT" | grep -v '^result' | grep -v '^xml')"
  sb_eq "capability file $name: nothing loaded" "" "$(cat $REC)"
  rm -rf $X
done <<'CASES'
nofile|/var/devcap/devcap.xml inexistence
nocur|Current language node is NULL.\nDefault and support language are inexistence.
nothing|A custom node is NULL.\nCurrent language node is NULL.\nDefault and support language are inexistence.
nocustom|A custom node is NULL.\nDefault language(1) is not in support language(0/0/0/0).
noattr|Default language(1) is not in support language(0/0/0/0).
broken|XmlNode is NULL.
notxml|XmlNode is NULL.
directory|XmlNode is NULL.
CASES

# Large files: 1 MiB of other elements before the two, and 1 MiB of nesting.
reset
$PY -c 'import sys; sys.stdout.write("<DevCap>" + "<Item Name=\"%s\"/>" % ("x" * 32) * 24000 +
  "<ACustomCfg SupportLanguage=\"3,0,0,0\"/><CurLanguage>0</CurLanguage></DevCap>")' > $X
sb_eq "1 MiB capability file is at least 1 MiB" yes "$([ "$(stat -c %s $X)" -ge 1048576 ] && echo yes)"
sb_run "$P" language
sb_eq "1 MiB capability file: loaded" "loadtools /tmp/cfginfo.txt CfgInfo|DEFAULT_LANGUAGE:ZH" "$(cat $REC)|$(sed -n 3p /var/standins/CfgInfo | tr -d '\r')"
reset
$PY -c 'import sys; sys.stdout.write("<a>" * 100000 + "<CurLanguage>1</CurLanguage>")' > $X
sb_run "$P" caps
sb_eq "deeply nested unclosed file: clear refusal" "XmlNode is NULL.|caps -1 7 7,7,7,7" "$(printf '%s\n' "$SB_OUT" | grep -v '^xml' | grep -v '^result' | paste -sd '|')"
$PY -c 'import sys; sys.stdout.write("<a>" * 50000 + "<ACustomCfg SupportLanguage=\"2\"/><CurLanguage>1</CurLanguage>" + "</a>" * 50000)' > $X
sb_run "$P" caps
sb_eq "deeply nested file: read" "caps 0 1 2,0,0,0" "$(printf '%s\n' "$SB_OUT" | grep '^caps')"

# A failing loader: logged, the file removed all the same.
reset
devcap 3,0,0,0 1
printf 'CfgInfo\n' > /var/standins/fail
sb_run "$P" language
sb_contains "failing loader logged" "Failed to load /tmp/cfginfo.txt, 5." "$SB_OUT"
sb_eq "failing loader: file removed" absent "$([ -e /tmp/cfginfo.txt ] && echo present || echo absent)"

# /tmp/cfginfo.txt cannot be created (a mount point cannot be removed).
reset
mkdir /tmp/cfginfo.txt
mount -t tmpfs cfginfo-in-the-way /tmp/cfginfo.txt
sb_run "$P" language
umount /tmp/cfginfo.txt
sb_contains "cfginfo not creatable" "Failed to open /tmp/cfginfo.txt." "$SB_OUT"
sb_eq "cfginfo not creatable: nothing loaded" "" "$(cat $REC)"
rmdir /tmp/cfginfo.txt

# Whatever someone left at /tmp/cfginfo.txt is replaced, never written through or
# waited on, and the languages load all the same.
for kind in link dangling hardlink fifo plain; do
  reset
  devcap 3,0,0,0 1
  printf 'victim text' > /tmp/cfgvictim
  rm -f /tmp/cfgcreated
  case $kind in
    link) ln -s /tmp/cfgvictim /tmp/cfginfo.txt ;;
    dangling) ln -s /tmp/cfgcreated /tmp/cfginfo.txt ;;
    hardlink) ln /tmp/cfgvictim /tmp/cfginfo.txt ;;
    fifo) mkfifo /tmp/cfginfo.txt ;;
    plain) printf 'someone else\n' > /tmp/cfginfo.txt ;;
  esac
  sb_run "$P" language
  sb_eq "$kind at cfginfo: loaded" "loadtools /tmp/cfginfo.txt CfgInfo" "$(cat $REC)"
  sb_eq "$kind at cfginfo: the languages" "$(printf '@@\nE_CONFIG_VER:1.00\nDEFAULT_LANGUAGE:EN\nSUPPORT_LANGUAGE:3,0,0,0\n$$' | sed 's/$/\r/')" \
    "$(cat /var/standins/CfgInfo 2>/dev/null)"
  sb_eq "$kind at cfginfo: nothing written through it" "victim text|absent" \
    "$(cat /tmp/cfgvictim)|$([ -e /tmp/cfgcreated ] || echo absent)"
  sb_eq "$kind at cfginfo: removed afterwards" absent "$([ -e /tmp/cfginfo.txt ] || [ -L /tmp/cfginfo.txt ] || echo absent)"
done
rm -f /tmp/cfgvictim

# ---- an installing pass of the real binary on a package with a customization entry ----
# Flash writes go to recording stand-ins (/tmp/busybox and the NAND utilities), read back
# from the sandbox's /dev.
MKPKG=$BUILD_DIR/tools/mkpkg
mount -t tmpfs -o mode=755 standin-sbin /usr/sbin
# A NAND writer's stand-in puts its region where the tool reads its write back (the
# sandbox's own /dev).
cat > /usr/sbin/standin <<'EOS'
#!/bin/sh
echo "$(basename "$0") $*" >> /var/t/flash.calls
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
[ -z "$dev" ] || [ -z "$size" ] || tail -c +$((skip + 1)) "$file" | head -c "$size" > "$dev"
exit 0
EOS
chmod +x /usr/sbin/standin
for f in nandwrite nandwrite_mboot ubiupdatevol; do ln -s standin /usr/sbin/$f; done
printf 'PUB:B3200\nINN:B06\n' > /.version
mkdir -p $S/pkg
for i in 3 4 5 11; do head -c $((4096 + i)) /dev/urandom > $S/pkg/img$i; done
devcap 3,0,0,0 1
for custom in full rootmember dotdot bomb; do
  reset
  rm -f /tmp/Program.bin /tmp/memupdate $S/flash.calls
  cp /usr/sbin/standin /tmp/busybox
  "$MKPKG" build -o $S/pkg/Program.bin --inner B07 --public B3210 --board Unknown \
    --image 3:$S/pkg/img3 --image 4:$S/pkg/img4 --image 5:$S/pkg/img5 --image 11:$S/pkg/img11 \
    --image 10:$A/$custom.zip:0:custom.zip >/dev/null
  SB_TIMEOUT=120 sb_run "$UPDATE_BIN" -local $S/pkg all -wait -loop
  log=$(cat $LOG)
  sb_eq "installing pass ($custom): exit 0" 0 "$SB_RC"
  sb_eq "installing pass ($custom): partitions written" 4 "$(grep -c '^nandwrite\|^ubiupdatevol' $S/flash.calls)"
  sb_eq "installing pass ($custom): flash writer untouched" 0 "$(cmp -s /usr/sbin/standin /tmp/busybox; echo $?)"
  if [ $custom = full ]; then
    sb_eq "installing pass: language, then the customization pieces" "loadtools /tmp/cfginfo.txt CfgInfo
loadtools /tmp/oem/manuinfoTmp.txt ManuInfo
loadtools /tmp/oem/cfginfo.txt CfgInfo
flash_tool w /tmp/bootlogo_non.gz
flash_tool w /tmp/res_compress.tar.gz" "$(cat $REC)"
    sb_eq "installing pass: logo from the package" 0 "$(cmp -s $A/member.bootlogo_non.gz /var/standins/flash/bootlogo_non.gz; echo $?)"
    sb_lacks "installing pass: no custom failure" "load custom failed." "$log"
  elif [ $custom = rootmember ]; then
    # Its member "busybox" beside oem/ stays in the archive: the flash writer is the same.
    sb_eq "installing pass, member busybox beside oem/: language, then oem/ loaded" "loadtools /tmp/cfginfo.txt CfgInfo
loadtools /tmp/oem/cfginfo.txt CfgInfo" "$(cat $REC)"
    sb_lacks "installing pass, member busybox beside oem/: no custom failure" "load custom failed." "$log"
  else
    sb_eq "installing pass ($custom): only the language loaded" "loadtools /tmp/cfginfo.txt CfgInfo" "$(cat $REC)"
    sb_contains "installing pass ($custom): logged" "load custom failed." "$log"
    sb_eq "installing pass ($custom): neither archive nor data left in /tmp" "absent absent" \
      "$([ -e /tmp/custom.zip ] || echo absent) $([ -e /tmp/oem ] || echo absent)"
  fi
done
umount /usr/sbin
rm -f /.version

# Over the whole run nothing was written outside /tmp but the stand-ins' records, the
# logs (the installing pass also writes its update record) and the test's own files.
sb_eq "nothing written outside /tmp" "" "$(find / /var /dev/shm -xdev -newer /var/.start 2>/dev/null |
  grep -vxE '/|/tmp|/\.version|/var|/var/(\.stamp|t|standins|log|devcap|runtime)(/.*)?|/outside' || true)"

sb_done
