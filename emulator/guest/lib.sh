# Shell helpers of the emulated recorder, for the device utilities' stand-ins, the boot
# script and the scenarios (". /emu/lib.sh").

EMU_STATE=/emu/state

# emu_record_call NAME ARGS...: appends "NAME ARGS..." to /emu/state/calls.log.
emu_record_call() {
  mkdir -p "$EMU_STATE"
  echo "$*" >> "$EMU_STATE/calls.log"
}

# emu_fail_next NAME COUNT: makes the next COUNT runs of utility NAME fail (exit 1).
emu_fail_next() {
  mkdir -p "$EMU_STATE/fail"
  echo "$2" > "$EMU_STATE/fail/$1"
}

# emu_stall_next NAME [TEXT]: the next run of stand-in NAME (whose command line contains
# TEXT, when given) writes half of its image, then hangs as a write does when the power
# goes; /emu/state/stalled.NAME then holds the hanging process's id.
emu_stall_next() {
  mkdir -p "$EMU_STATE/stall"
  echo "${2:-}" > "$EMU_STATE/stall/$1"
}

# emu_wait_stalled NAME SECONDS: waits until NAME stalled; status 1 after SECONDS.
emu_wait_stalled() {
  local n=0
  while [ ! -e "$EMU_STATE/stalled.$1" ]; do
    [ $n -ge $(($2 * 10)) ] && return 1
    sleep 0.1
    n=$((n + 1))
  done
}

# emu_injected_stall NAME ARGS...: true (and the stall used up) when a stall of NAME is
# pending for this command line.
emu_injected_stall() {
  local f=$EMU_STATE/stall/$1 text
  [ -e "$f" ] || return 1
  text=$(cat "$f")
  shift
  case " $* " in *"$text"*) ;; *) return 1 ;; esac
  rm -f "$f"
  return 0
}

# emu_hold_next NAME: the next run of stand-in NAME waits, before it reads its input,
# until emu_release NAME (a scenario can then change what the utility will read, at a
# known point); /emu/state/held.NAME holds the waiting process's id.
emu_hold_next() {
  mkdir -p "$EMU_STATE/hold"
  rm -f "$EMU_STATE/released.$1"
  : > "$EMU_STATE/hold/$1"
}

# emu_wait_held NAME SECONDS: waits until NAME is held; status 1 after SECONDS.
emu_wait_held() {
  local n=0
  while [ ! -e "$EMU_STATE/held.$1" ]; do
    [ $n -ge $(($2 * 10)) ] && return 1
    sleep 0.1
    n=$((n + 1))
  done
}

# emu_release NAME: lets the held run of NAME go on.
emu_release() {
  : > "$EMU_STATE/released.$1"
}

# emu_injected_hold NAME: when a hold of NAME is pending, uses it up and waits for
# emu_release NAME, at most 120 s. Status 1 when it was never released.
emu_injected_hold() {
  local n=0
  [ -e "$EMU_STATE/hold/$1" ] || return 0
  rm -f "$EMU_STATE/hold/$1"
  echo $$ > "$EMU_STATE/held.$1"
  while [ ! -e "$EMU_STATE/released.$1" ]; do
    if [ $n -ge 1200 ]; then
      echo "$1: held and never released" >&2
      rm -f "$EMU_STATE/held.$1"
      return 1
    fi
    sleep 0.1
    n=$((n + 1))
  done
  rm -f "$EMU_STATE/held.$1" "$EMU_STATE/released.$1"
  return 0
}

# emu_injected_failure NAME: true (and one failure used up) when a failure of NAME is
# pending.
emu_injected_failure() {
  local f n
  f=$EMU_STATE/fail/$1
  [ -f "$f" ] || return 1
  n=$(cat "$f")
  [ "${n:-0}" -gt 0 ] 2>/dev/null || return 1
  echo $((n - 1)) > "$f"
  echo "$1: injected failure" >&2
  return 0
}

# emu_corrupt_next NAME COUNT: the next COUNT runs of writer NAME (nandwrite,
# ubiupdatevol) write their image with the byte in its middle changed and exit 0, as a
# weak page or a faulty utility does.
emu_corrupt_next() {
  mkdir -p "$EMU_STATE/corrupt"
  echo "$2" > "$EMU_STATE/corrupt/$1"
}

# emu_injected_corruption NAME: true (and one corruption used up) when one of NAME is
# pending.
emu_injected_corruption() {
  local f n
  f=$EMU_STATE/corrupt/$1
  [ -f "$f" ] || return 1
  n=$(cat "$f")
  [ "${n:-0}" -gt 0 ] 2>/dev/null || return 1
  echo $((n - 1)) > "$f"
  return 0
}

# emu_corrupt_copy FILE OFFSET LENGTH OUT: LENGTH bytes of FILE from OFFSET into OUT, the
# byte in the middle of them changed.
emu_corrupt_copy() {
  local at b
  tail -c +$(($2 + 1)) "$1" | head -c "$3" > "$4" || return 1
  at=$(($3 / 2))
  b=$(od -A n -t u1 -j "$at" -N 1 "$4" | tr -d ' ')
  printf "\\$(printf %03o $(((b + 1) % 256)))" | dd of="$4" bs=1 seek="$at" conv=notrunc 2>/dev/null
}

# emu_each_leftover SIGNAL: sends SIGNAL to the tool's processes (any program run from
# /tmp, the installed update) and the mtd-utils programs.
emu_each_leftover() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case $exe in
      /tmp/*|/usr/bin/update|/usr/bin/mkpkg|/usr/lib/mtd-utils/*) kill "$1" "${p#/proc/}" 2>/dev/null ;;
    esac
  done
  return 0
}

# emu_kill_leftovers: kills the tool's processes (any program run from /tmp, the
# installed update) and servers a scenario started (httpd), so the next one starts clean.
emu_kill_leftovers() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case $exe in
      /tmp/*|/usr/bin/update|/usr/bin/mkpkg|/usr/lib/mtd-utils/*) kill -9 "${p#/proc/}" 2>/dev/null ;;
    esac
  done
  killall -9 httpd 2>/dev/null
  return 0
}

# emu_power_cut: a power cut, short of the flash: the tool's processes, the utilities,
# the servers and the services die at once; /tmp, /var and /dev/shm are emptied (RAM);
# UBI is detached and attached again from the flash as at boot; the services start
# again. The NAND keeps what was written up to the cut, as flash does (a page being
# programmed at that instant is either whole or not written: nandsim has no half pages).
emu_power_cut() {
  local f
  for f in "$EMU_STATE"/stalled.*; do
    [ -f "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null
  done
  # Everything stops at once: a process killed first must not let another react.
  emu_each_leftover -STOP
  [ -f "$EMU_STATE/fault.hit" ] && kill -9 "$(cut -d' ' -f1 "$EMU_STATE/fault.hit")" 2>/dev/null
  emu_kill_leftovers
  killall -9 daemon core boardagent 2>/dev/null
  sleep 0.2
  rm -rf /tmp/* /tmp/.[!.]* /var/* /dev/shm/* 2>/dev/null
  mkdir -p /var/log /var/run /var/runtime/log
  ubidetach /dev/ubi_ctrl -d 0 >/dev/null 2>&1 || echo "emu_power_cut: UBI detach failed" >&2
  ubiattach /dev/ubi_ctrl -m 9 -d 0 >/dev/null || echo "emu_power_cut: UBI attach failed" >&2
  echo "power-cut" >> "$EMU_STATE/power_cuts.log"
  local svc
  for svc in daemon core boardagent; do
    setsid "/usr/bin/$svc" </dev/null >/dev/null 2>&1 &
  done
}

# Fault points (the fault sweep): guest/emu_fault.c, preloaded with
# LD_PRELOAD=/usr/lib/emu_fault.so, stops one process at the armed operation; the
# stand-ins stop at "call NAME" through emu_fault_hold.
# emu_fault_arm KIND PATH N|WORD: arms one fault point (see emu_fault.c), or
# "call NAME 1" for the next run of stand-in NAME.
emu_fault_arm() {
  mkdir -p "$EMU_STATE"
  rm -f "$EMU_STATE/fault.hit" "$EMU_STATE/fault.go"
  echo "$*" > "$EMU_STATE/fault.arm"
}
# emu_fault_disarm: no fault point armed any more; a held process goes on.
emu_fault_disarm() {
  rm -f "$EMU_STATE/fault.arm"
  [ -f "$EMU_STATE/fault.hit" ] && : > "$EMU_STATE/fault.go"
  return 0
}
# emu_fault_wait_hit SECONDS PID: waits until a process reached the armed point
# (/emu/state/fault.hit: "PID KIND PATH OFFSET"); status 1 when PID ended first or after
# SECONDS.
emu_fault_wait_hit() {
  local n=0
  while [ ! -s "$EMU_STATE/fault.hit" ]; do
    [ $n -ge $(($1 * 10)) ] && return 1
    kill -0 "$2" 2>/dev/null || { sleep 0.2; [ -s "$EMU_STATE/fault.hit" ]; return; }
    sleep 0.1
    n=$((n + 1))
  done
}
# emu_fault_release: the held process goes on.
emu_fault_release() { : > "$EMU_STATE/fault.go"; }
# emu_fault_hold NAME: in a stand-in: when "call NAME" is armed and not yet hit, records
# the hit and waits for emu_fault_release, at most 300 s.
emu_fault_hold() {
  local n=0 kind name
  [ -f "$EMU_STATE/fault.arm" ] || return 0
  read -r kind name _ < "$EMU_STATE/fault.arm"
  [ "$kind" = call ] && [ "$name" = "$1" ] || return 0
  ( set -C; echo "$$ call $1 0" > "$EMU_STATE/fault.hit" ) 2>/dev/null || return 0
  while [ ! -e "$EMU_STATE/fault.go" ] && [ $n -lt 3000 ]; do
    sleep 0.1
    n=$((n + 1))
  done
}

# emu_checksums: "md5  name" for every MTD partition and UBI volume, sorted by name.
emu_checksums() {
  local d sum
  for d in /dev/mtd[0-9] /dev/mtd[0-9][0-9] /dev/ubi[0-9]_[0-9] /dev/ubi[0-9]_[0-9][0-9]; do
    [ -c "$d" ] || continue
    sum=$(md5sum < "$d" 2>/dev/null | cut -d' ' -f1)
    echo "${sum:-unreadable}  ${d#/dev/}"
  done
}

# emu_sum NAME [FILE]: the checksum of one device (mtd5, ubi0_0) from FILE (default: now).
emu_sum() {
  if [ -n "${2:-}" ]; then
    awk -v n="$1" '$2 == n { print $1 }' "$2"
  else
    md5sum < "/dev/$1" | cut -d' ' -f1
  fi
}

# emu_region_sum FILE OFFSET LENGTH: md5 of LENGTH bytes of FILE from OFFSET.
emu_region_sum() {
  tail -c +$(($2 + 1)) "$1" | head -c "$3" | md5sum | cut -d' ' -f1
}

# emu_device_sum DEVICE LENGTH: md5 of the first LENGTH bytes of a device (bad blocks of
# an MTD partition are skipped, as the writer skips them).
emu_device_sum() {
  case $1 in
    /dev/mtd*) /usr/lib/mtd-utils/nanddump -q --bb=skipbad -l "$2" -f /tmp/.emu_dump "$1" 2>/dev/null &&
               head -c "$2" /tmp/.emu_dump | md5sum | cut -d' ' -f1; rm -f /tmp/.emu_dump ;;
    *) head -c "$2" "$1" | md5sum | cut -d' ' -f1 ;;
  esac
}

# Assertions for scenarios: each prints a line and counts failures in EMU_FAILS.
EMU_FAILS=0
emu_ok() { echo "ok: $*"; }
emu_bad() { echo "FAIL: $*"; EMU_FAILS=$((EMU_FAILS + 1)); }
emu_eq() { # emu_eq WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then emu_ok "$1"; else emu_bad "$1: expected [$2], got [$3]"; fi
}
emu_contains() { # emu_contains WHAT FILE TEXT
  if grep -qF -- "$3" "$2" 2>/dev/null; then emu_ok "$1"; else emu_bad "$1: [$3] not in $2"; fi
}
emu_lacks() { # emu_lacks WHAT FILE TEXT
  if grep -qF -- "$3" "$2" 2>/dev/null; then emu_bad "$1: [$3] found in $2"; else emu_ok "$1"; fi
}
emu_changed() { # emu_changed DEV: the device differs from the scenario's start
  local a b
  b=$(emu_sum "$1" "$EMU_BEFORE"); a=$(emu_sum "$1")
  if [ "$a" != "$b" ]; then emu_ok "$1 changed"; else emu_bad "$1 unchanged"; fi
}
emu_unchanged() { # emu_unchanged DEV: the device is as at the scenario's start
  local a b
  b=$(emu_sum "$1" "$EMU_BEFORE"); a=$(emu_sum "$1")
  if [ "$a" = "$b" ]; then emu_ok "$1 unchanged"; else emu_bad "$1 changed"; fi
}
# emu_done: ends a scenario with status 0 when no assertion failed, else 1.
emu_done() {
  if [ "$EMU_FAILS" -eq 0 ]; then echo "scenario passed"; exit 0; fi
  echo "scenario failed: $EMU_FAILS assertion(s)"; exit 1
}

# emu_env_dump FILE: the boot environment of the MPOOL volume as FILE.primary and
# FILE.backup (65536 bytes each, read from the starts of the last two LEBs).
emu_env_dump() {
  local vol n bytes leb
  vol=
  for n in /sys/class/ubi/ubi*_*/name; do
    if [ "$(cat "$n")" = MPOOL ]; then vol=$(basename "$(dirname "$n")"); break; fi
  done
  [ -n "$vol" ] || return 1
  bytes=$(cat /sys/class/ubi/$vol/data_bytes); leb=$(cat /sys/class/ubi/$vol/usable_eb_size)
  dd if=/dev/$vol of="$1.primary" bs=$leb skip=$((bytes / leb - 2)) count=1 2>/dev/null &&
    truncate -s 65536 "$1.primary" &&
    dd if=/dev/$vol of="$1.backup" bs=$leb skip=$((bytes / leb - 1)) count=1 2>/dev/null &&
    truncate -s 65536 "$1.backup"
}

# emu_env_get FILE NAME: the value of NAME in an environment image; status 1 when the
# image's CRC is wrong or the name is absent.
emu_env_get() {
  local out
  echo "$1 0x0 0x10000" > /tmp/.emu_fw_env.config
  out=$(fw_printenv -c /tmp/.emu_fw_env.config -n "$2" 2>/tmp/.emu_fw_err) || return 1
  ! grep -q 'Bad CRC' /tmp/.emu_fw_err || return 1
  echo "$out"
}
