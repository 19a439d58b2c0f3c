#!/bin/sh
# Table entries are held against the file before anything is written, forced or not,
# in verify-only runs and before a hand-over: copies of the plain (and the tool) package
# with one table field changed, and one cut to a third (what an FTP transfer that ends
# early leaves). Every run fails and no partition or volume changes.
. /emu/lib.sh
. "$EMU_DATA/install_lib.sh"
n=0
# name|source package|entry|field (128 length, 132 offset)|value|arguments|status|reboots
while IFS='|' read -r name src pos field value args status boots; do
  n=$((n + 1))
  d=/tmp/refused$n
  mkdir -p $d
  cp "$EMU_DATA/$src/Program.bin" $d/Program.bin
  if [ "$pos" = cut ]; then
    size=$(wc -c < $d/Program.bin)
    head -c $((size / 3)) "$EMU_DATA/$src/Program.bin" > $d/Program.bin
  else
    put32 $d/Program.bin $((2052 + pos * 144 + field)) $value
  fi
  before=$(reboots)
  rm -f /var/log/update.log
  update -local $d $args > /tmp/out 2>&1
  emu_eq "$name: status" $status $?
  cat /tmp/out
  emu_contains "$name: the refused entry is named" /tmp/out "refused: FileOffset"
  emu_lacks "$name: nothing written" /var/log/update.log "Begin write flash"
  emu_lacks "$name: no tool launched" /tmp/out "Launch update cmd"
  emu_eq "$name: reboots" $boots $(( $(reboots) - before ))
  rm -rf $d
done <<'CASES'
kernel offset near 2^31, forced|plain|3|132|2147483392|all -wait -loop -force|255|3
program length 0xFFFFFFFF|plain|4|128|4294967295|all -wait -loop|255|3
web plug-in in the header area|plain|5|132|100|all -wait -loop|255|3
verify-only run|plain|3|132|2147483392|all -check -loop|255|0
packaged tool past the end, first stage|tool|8|132|2147483392|program -wait|255|3
package cut to a third, forced|plain|cut|0|0|all -wait -loop -force|255|3
CASES
all_unchanged
emu_done
