#!/bin/sh
# The fault sweep on the device (emulator/scenarios/fault_sweep.sh builds its packages
# and boots the device with them). For each package, each point where a full update
# changes the device and each kind of fault: the device is set back to its old images and
# boot environment, a first update runs with the fault point armed (emu_fault.so), the
# fault is injected when a process reaches the point, and then, as an operator would,
# the same update runs again. A fault point is recovered when the second run completes,
# every partition holds its new image, both boot environment copies load and hold the
# refreshed values, and the first run claimed no step (a region "read back ... equal",
# the run's success) that the flash does not hold.
#
# /emu/data/sweep.conf sets PACKAGES (plain signed tool), FAULTS (power kill tmpfull
# badblock) and POINTS (names, or "all"). Prints one line per trial, the table and
# "N of M fault points recovered"; exit status 0 when no trial failed.
. /emu/lib.sh
PACKAGES="plain signed tool"
FAULTS="power kill tmpfull badblock"
POINTS=all
[ -f "$EMU_DATA/sweep.conf" ] && . "$EMU_DATA/sweep.conf"
# Time bounds: the device is slower on ARM (instruction-by-instruction emulation).
case $(uname -m) in arm*) SLOW=2 ;; *) SLOW=1 ;; esac
HIT_BOUND=$((120 * SLOW))
RUN_BOUND=$((300 * SLOW))

# A recorder's /tmp is small: filling it to the last byte stays quick.
mount -o remount,size=64m /tmp
WORK=/root/sweep
mkdir -p $WORK
expect=$EMU_DATA/expect.txt
block=131072
blocks_of() { echo $((($(grep "^$1 " $expect | cut -d' ' -f3) + block - 1) / block)); }
eb_count() { echo $(($(cat /sys/class/mtd/$1/size) / block)); }

# The points: NAME KIND PATH N TARGET (the tool reaches the boot environment's volume
# through a node of its own in /dev/shm), where TARGET is the MTD partition a bad block
# goes into ("-": the point's target is a UBI volume, whose blocks UBI itself manages).
points() {
  local name dev
  echo "loader-manuinfo call loadtools 1 /dev/mtd4"
  echo "loader-logo call flash_tool 1 /dev/mtd4"
  for name in kernel program; do
    dev=$(grep "^$name " $expect | cut -d' ' -f2)
    n=$(blocks_of $name)
    echo "$name-erase-before erase $dev 1 $dev"
    echo "$name-erase-middle erase $dev $(($(eb_count ${dev#/dev/}) / 2)) $dev"
    echo "$name-write-first write $dev 1 $dev"
    echo "$name-write-middle write $dev $(((n + 1) / 2)) $dev"
    echo "$name-write-last write $dev $n $dev"
    echo "$name-read-back read $dev $(((n + 1) / 2)) $dev"
  done
  # The volume writer writes one logical erase block at a time.
  leb=$(cat /sys/class/ubi/ubi0_0/usable_eb_size)
  n=$((($(grep "^tvconfig " $expect | cut -d' ' -f3) + leb - 1) / leb))
  echo "tvconfig-write-first write /dev/ubi0_0 1 -"
  echo "tvconfig-write-middle write /dev/ubi0_0 $(((n + 1) / 2)) -"
  echo "tvconfig-write-last write /dev/ubi0_0 $n -"
  echo "tvconfig-read-back read /dev/ubi0_0 $((($(blocks_of tvconfig) + 1) / 2)) -"
  echo "before-env-refresh read /dev/shm/ubi0_1 1 -"
  echo "env-store-primary ebch /dev/shm/ubi0_1 $(($(cat /sys/class/ubi/ubi0_1/reserved_ebs) - 2)) -"
  echo "env-store-backup ebch /dev/shm/ubi0_1 $(($(cat /sys/class/ubi/ubi0_1/reserved_ebs) - 1)) -"
  dev=$(grep "^web-plug-in " $expect | cut -d' ' -f2)
  n=$(blocks_of web-plug-in)
  echo "web-erase-before erase $dev 1 $dev"
  echo "web-erase-middle erase $dev $(($(eb_count ${dev#/dev/}) / 2)) $dev"
  echo "web-write-first write $dev 1 $dev"
  echo "web-write-middle write $dev $(((n + 1) / 2)) $dev"
  echo "web-write-last write $dev $n $dev"
  echo "web-read-back read $dev $(((n + 1) / 2)) $dev"
}

# The old firmware: old images in the partitions and the volume, the factory boot
# environment in both copies; the services running.
reset_device() {
  local d leb lebs
  for d in mtd4:OLD-KERNEL mtd5:OLD-PROGRAM mtd6:OLD-WEB; do
    /usr/lib/mtd-utils/emu_erase /dev/${d%%:*} || return 1
    yes "${d#*:}" | head -c 300000 > /tmp/.old
    /usr/lib/mtd-utils/nandwrite -q -p /dev/${d%%:*} /tmp/.old || return 1
  done
  yes OLD-TVCONFIG | head -c 300000 > /tmp/.old
  /usr/lib/mtd-utils/ubiupdatevol /dev/ubi0_0 /tmp/.old || return 1
  leb=$(cat /sys/class/ubi/ubi0_1/usable_eb_size)
  lebs=$(cat /sys/class/ubi/ubi0_1/reserved_ebs)
  {
    head -c $((leb * (lebs - 2))) /dev/zero
    for copy in primary backup; do cat /emu/env.bin; head -c $((leb - 65536)) /dev/zero; done
  } > /tmp/.old
  /usr/lib/mtd-utils/ubiupdatevol /dev/ubi0_1 /tmp/.old || return 1
  rm -f /tmp/.old
  for d in daemon core boardagent; do
    pidof $d >/dev/null || setsid /usr/bin/$d </dev/null >/dev/null 2>&1 &
  done
  return 0
}

# holds NAME: the partition or volume holds NAME's new image (bad blocks skipped).
holds() {
  set -- $(grep "^$1 " $expect)
  [ "$(emu_device_sum "$2" "$3" 2>/dev/null)" = "$4" ]
}
# env_refreshed: both copies load (CRC) and hold the refreshed memory settings.
env_refreshed() {
  emu_env_dump /tmp/.env || return 1
  for copy in primary backup; do
    [ "$(emu_env_get /tmp/.env.$copy E_LX_MEM_LEN)" = 0x9E00000 ] || return 1
    [ "$(emu_env_get /tmp/.env.$copy E_EMAC_MEM_ADR)" = 0xA000000 ] || return 1
  done
  rm -f /tmp/.env.primary /tmp/.env.backup /tmp/.emu_fw_env.config /tmp/.emu_fw_err
}
# tool_running: a process of the tool is still there (the installed one, a copy in /tmp).
tool_running() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case $exe in /tmp/*|/usr/bin/update) return 0 ;; esac
  done
  return 1
}
# wait_run PID SECONDS: waits until the run and every process of the tool ended; the
# run's exit status in RUN_STATUS.
wait_run() {
  local n=0
  RUN_STATUS=
  while kill -0 "$1" 2>/dev/null || tool_running; do
    [ $n -ge $(($2 * 10)) ] && return 1
    sleep 0.1
    n=$((n + 1))
  done
  wait "$1" 2>/dev/null
  RUN_STATUS=$?
  return 0
}
fill_tmp() { cat /dev/zero > /tmp/.emu_fill 2>/dev/null; dd if=/dev/zero bs=1 >> /tmp/.emu_fill 2>/dev/null; }

# first_claims OUT STATUS: what the first run said it finished that the flash does not
# hold.
first_claims() {
  local dev name wrong=
  for dev in $(tr '\r' '\n' < "$1" | sed -n 's/.*read back \([^:]*\): [0-9]* bytes, equal.*/\1/p' | sort -u); do
    name=$(awk -v d="$dev" '$2 == d { print $1 }' $expect)
    [ -n "$name" ] && ! holds "$name" && wrong="$wrong $name-said-equal"
  done
  if [ "$2" = 0 ]; then
    for name in kernel program web-plug-in tvconfig; do holds $name || wrong="$wrong $name-after-success"; done
  fi
  echo "$wrong"
}

# blocks_after_claim DEVICE: each erase block's bad mark and first line, to show where
# the data lies when a claim of the first run does not hold.
blocks_after_claim() {
  local dev=$1 b=0 n
  case $dev in /dev/mtd*) ;; *) return 0 ;; esac
  n=$(eb_count ${dev#/dev/})
  echo "    $dev: $(cat /sys/class/mtd/${dev#/dev/}/bad_blocks 2>/dev/null) bad blocks"
  while [ $b -lt $n ] && [ $b -lt 16 ]; do
    echo "    block $b:$(dd if=$dev bs=$block skip=$b count=1 2>/dev/null | head -c 16 | od -A n -c | head -n 1)"
    b=$((b + 1))
  done
}

# Layout limits: with one copy of the kernel, a power cut between the start of its
# erase and the end of its write leaves no kernel to boot; the second run here runs on
# the emulated device's still running system, a recorder would not boot to run it.
layout_limit() { # POINT FAULT
  [ "$2" = power ] || return 1
  case $1 in kernel-erase-middle|kernel-write-*) return 0 ;; esac
  return 1
}

RESULTS=$WORK/results
: > $RESULTS
trial=0
for pkg in $PACKAGES; do
  dir=$EMU_DATA/$pkg
  # The key folder holds the key for the signed package only: a device that holds a key
  # refuses unsigned packages.
  if [ "$pkg" = signed ]; then
    [ -d /root/keys.off ] && mv /root/keys.off /etc/update/keys
  else
    [ -d /etc/update/keys ] && mv /etc/update/keys /root/keys.off
  fi
  points > $WORK/points
  if [ "$pkg" = tool ]; then
    { echo "hand-over exec /tmp/busybox update /dev/mtd4"; cat $WORK/points; } > $WORK/points.all
    mv $WORK/points.all $WORK/points
  fi
  while read -r point kind path n target; do
    # A name selects the point in every package, PACKAGE:NAME in that package only.
    [ "$POINTS" = all ] || case " $POINTS " in *" $point "*|*" $pkg:$point "*) ;; *) continue ;; esac
    for fault in $FAULTS; do
      trial=$((trial + 1))
      started=$(cut -d. -f1 /proc/uptime)
      why=
      if [ "$fault" = badblock ] && [ "$target" = - ]; then
        echo "$pkg $point $fault n/a UBI-volume:UBI-moves-a-failing-block-itself" >> $RESULTS
        continue
      fi
      emu_fault_disarm
      reset_device || { echo "$pkg $point $fault FAIL reset-failed" >> $RESULTS; continue; }
      rm -f /var/log/update.log /root/first.out /root/second.out
      ls -A /tmp > $WORK/tmp.before
      emu_fault_arm "$kind" "$path" "$n"
      # -wait: the reboot a successful run asks for (the device's init only records it)
      # would add its pauses, about 9 s, and nothing the verdicts read; a failed run asks
      # for it all the same.
      LD_PRELOAD=/usr/lib/emu_fault.so update -local "$dir" all -wait > /root/first.out 2>&1 &
      pid=$!
      if ! emu_fault_wait_hit $HIT_BOUND $pid; then
        emu_fault_disarm
        wait_run $pid $RUN_BOUND || emu_kill_leftovers
        echo "$pkg $point $fault FAIL precondition-not-reached" >> $RESULTS
        echo; echo "trial $trial $pkg $point $fault: precondition not reached; first run:"
        tr '\r' '\n' < /root/first.out | grep -v '^Erasing\|^$' | tail -n 5 | sed 's/^/    /'
        continue
      fi
      set -- $(cat /emu/state/fault.hit)
      hit_pid=$1 hit_at=$4
      context=$(tail -n 1 /var/log/update.log 2>/dev/null | tr -d '\r' | cut -c1-60)
      case $fault in
        power) emu_power_cut ;;
        kill) kill -9 "$hit_pid"; emu_fault_release ;;
        tmpfull) fill_tmp; emu_fault_release ;;
        badblock)
          # Before a loader or the hand-over: the first good block of the partition
          # written next goes bad.
          [ "$kind" = call ] || [ "$kind" = exec ] && hit_at=first-good
          /usr/lib/mtd-utils/emu_markbad "$target" "$hit_at" || why="$why mark-bad-failed"
          emu_fault_release ;;
      esac
      wait_run $pid $RUN_BOUND || { why="$why first-run-hung"; emu_kill_leftovers; }
      first_status=$RUN_STATUS
      emu_fault_disarm
      left=$(ls -A /tmp | grep -v -x -F -f $WORK/tmp.before | grep -v '^\.emu_fill$' | tr '\n' ',')
      # Whatever filled /tmp goes away (the checks below need room there too).
      rm -f /tmp/.emu_fill
      wrong=$(first_claims /root/first.out "$first_status")
      if [ -n "$wrong" ]; then
        why="$why first-run-claimed:${wrong# }"
        echo; echo "trial $((trial)) $pkg $point $fault: the first run's claims and the flash:"
        blocks_after_claim "$target"
        tr -d '\r' < /var/log/update.log 2>/dev/null | cut -c 21- | grep -v 'jffs2_gc\|board_compat' | tail -n 30 | sed 's/^/    log | /'
      fi
      # The operator runs the same update again.
      rm -f /var/log/update.log
      force=
      update -local "$dir" all -wait > /root/second.out 2>&1 &
      pid=$!
      wait_run $pid $RUN_BOUND || { why="$why second-run-hung"; emu_kill_leftovers; }
      [ "$RUN_STATUS" = 0 ] ||
        why="$why second-run-status-$RUN_STATUS($(grep -i -m1 'fail\|refuse\|error' /root/second.out | tr ' ' '_' | cut -c1-50))"
      for name in kernel program web-plug-in tvconfig; do holds $name || why="$why $name-not-new"; done
      env_refreshed || why="$why env-not-refreshed"
      [ -n "$left" ] && note="left-in-tmp:${left%,}" || note=
      if [ -n "$why" ]; then
        verdict=FAIL
      elif layout_limit "$point" "$fault"; then
        verdict=limit
        why=" single-kernel-copy:no-boot-before-the-second-run"
      else
        verdict=ok
      fi
      echo "$pkg $point $fault $verdict ${why# }${note:+ $note}" >> $RESULTS
      echo; echo "trial $trial $pkg $point $fault (hit pid $hit_pid at $hit_at; first run $first_status; log: $context; $(($(cut -d. -f1 /proc/uptime) - started)) s): $verdict${why}${note:+ ($note)}"
      if [ "$verdict" = FAIL ]; then
        tr '\r' '\n' < /root/first.out | grep -v '^Erasing\|^$' | tail -n 8 | sed 's/^/    first | /'
        tr '\r' '\n' < /root/second.out | grep -v '^Erasing\|^$' | tail -n 8 | sed 's/^/    second | /'
        tr -d '\r' < /var/log/update.log 2>/dev/null | cut -c 21- | tail -n 15 | sed 's/^/    second log | /'
        for d in mtd4 mtd5 mtd6; do echo "    $d: $(cat /sys/class/mtd/$d/bad_blocks) bad blocks of $(eb_count $d)"; done
      fi
    done
  done < $WORK/points
done

# The table: one row per package and point, one column per fault.
echo
echo "| package | point | $(echo $FAULTS | sed 's/ / | /g') |"
echo "|---|---|$(for f in $FAULTS; do printf -- '---|'; done)"
awk -v faults="$FAULTS" '
  { key = $1 " | " $2; if (!(key in seen)) { seen[key] = 1; order[n++] = key } cell[key, $3] = $4 }
  END { nf = split(faults, f, " ")
        for (i = 0; i < n; i++) { line = "| " order[i] " |"
          for (j = 1; j <= nf; j++) line = line " " ((order[i], f[j]) in cell ? cell[order[i], f[j]] : "-") " |"
          print line } }' $RESULTS
echo
grep -v ' ok ' $RESULTS | grep -v ' ok$' | awk '{ $1 = $1; print "  " $0 }' | sed 's/^/  why: /'
total=$(grep -vc ' n/a ' $RESULTS)
ok=$(grep -c ' ok' $RESULTS)
limits=$(grep -c ' limit ' $RESULTS)
failed=$(grep -c ' FAIL ' $RESULTS)
na=$(grep -c ' n/a ' $RESULTS)
echo "$ok of $total fault points recovered ($limits named as the layout's limit, $failed not recovered, $na not applicable)"
[ "$failed" -eq 0 ]
