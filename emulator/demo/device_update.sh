#!/bin/sh
# The demo on the device: a full update over HTTP (the cloud transport) from busybox
# httpd on 127.0.0.1, with the progress shown while it runs, then proof that the
# partitions hold the new images and that the tool read each of them back equal.
# /emu/data holds Program.bin and expect.txt ("NAME DEVICE LENGTH MD5" per image).
# Everything printed here also goes to the device's console, so the demo shows it live.
. /emu/lib.sh
show() { echo "$*"; echo "$*" > /dev/console; }

show "== device: board $(cat /proc/board_type), boot loader $(cat /proc/uboot_rev)"
show "== installed: $(grep -h '^PUB:' /.version), $(grep -h '^INN:' /.version)"
show "== flash before the update (first bytes of each partition):"
while read -r name dev len sum; do
  show "   $name $dev: $(head -c 24 "$dev" | tr -c 'A-Za-z0-9 _:.-' '.')"
done < /emu/data/expect.txt

boot_sum=$(emu_sum mtd1)
config_sum=$(emu_sum mtd3)
httpd -p 127.0.0.1:8080 -h /emu/data
show "== server: busybox httpd on 127.0.0.1:8080 serving Program.bin ($(wc -c < /emu/data/Program.bin) bytes)"
show "== running: update -mycloud http://127.0.0.1:8080/Program.bin all"
started=$(date +%s)
update -mycloud http://127.0.0.1:8080/Program.bin all > /tmp/demo-update.out 2>&1 &
pid=$!
last=
n=0
while [ $n -lt 600 ]; do
  if ! kill -0 $pid 2>/dev/null && ! pidof memupdate >/dev/null; then break; fi
  rate=$(cat /tmp/update_rate.log 2>/dev/null)
  dl=$(cat /tmp/download_stat.log 2>/dev/null)
  now="progress ${rate:-?}%  (download: ${dl:-none})"
  if [ "$now" != "$last" ]; then show "   $now"; last=$now; fi
  sleep 1
  n=$((n + 1))
done
wait $pid
status=$?
show "== update finished with exit status $status after $(($(date +%s) - started)) s ($(uname -m)); its console:"
# The erase progress rewrites one line with carriage returns: keep its last state only.
tr '\r' '\n' < /tmp/demo-update.out | grep -v -E '^Erasing .* [0-9]{1,2}% complete\.$' |
  sed '/^$/d; s/^/   | /' | tee /dev/console

show "== flash after the update:"
bad=0
while read -r name dev len sum; do
  got=$(emu_device_sum "$dev" "$len")
  if [ "$got" = "$sum" ]; then
    show "   $name $dev: holds the new image ($len bytes, md5 $sum)"
  else
    show "   $name $dev: DOES NOT hold the new image (md5 ${got:-unreadable}, expected $sum)"
    bad=$((bad + 1))
  fi
  show "      first bytes now: $(head -c 24 "$dev" | tr -c 'A-Za-z0-9 _:.-' '.')"
  # The tool's own verification: its read-back line for the region, the last attempt's.
  rb=$(tr '\r' '\n' < /tmp/demo-update.out | grep -o "read back $dev: $len bytes, .*" | tail -n 1)
  show "      the tool's read-back: ${rb:-none}"
  case $rb in
    *" bytes, equal"*) ;;
    *) show "   $name $dev: the tool did not read it back equal"; bad=$((bad + 1)) ;;
  esac
done < /emu/data/expect.txt

emu_env_dump /tmp/env
show "== boot environment after the update (primary / backup copy):"
for v in E_LX_MEM_LEN E_EMAC_MEM_ADR; do
  show "   $v = $(emu_env_get /tmp/env.primary $v || echo '<bad CRC>') / $(emu_env_get /tmp/env.backup $v || echo '<bad CRC>')"
done
for v in E_LX_MEM_LEN:0x9E00000 E_EMAC_MEM_ADR:0xA000000; do
  for copy in primary backup; do
    [ "$(emu_env_get /tmp/env.$copy ${v%%:*})" = "${v#*:}" ] ||
      { show "   $copy copy: ${v%%:*} is not the refreshed ${v#*:}"; bad=$((bad + 1)); }
  done
done
[ "$(emu_sum mtd1)" = "$boot_sum" ] || { show "   the boot loader partition changed"; bad=$((bad + 1)); }
[ "$(emu_sum mtd3)" = "$config_sum" ] || { show "   the configuration partition changed"; bad=$((bad + 1)); }
terms=$(grep -c SIGTERM /emu/state/reboots.log 2>/dev/null)
[ "${terms:-0}" = 3 ] && [ "$(cat /proc/rmc/test)" = resets=1 ] ||
  { show "   reboot not requested as expected"; bad=$((bad + 1)); }
show "== reboot requests: $(grep -c SIGTERM /emu/state/reboots.log 2>/dev/null || echo 0) SIGTERM to PID 1, $(cat /proc/rmc/test) via /proc/rmc/test"

if [ "$status" = 0 ] && [ "$bad" = 0 ]; then
  show "== DEMO RESULT: full update succeeded; every partition holds its new image (read back"
  show "   by the tool), the boot environment is refreshed in both copies, boot loader and"
  show "   configuration untouched"
  exit 0
fi
show "== DEMO RESULT: FAILED (update status $status, $bad check(s) failed)"
exit 1
