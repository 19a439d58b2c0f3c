# Helpers for sandbox test scripts: source "$SANDBOX_LIB" first.
# Each check prints one line; finish with `sb_done`, which prints the summary line and
# exits non-zero when a check failed.
SB_PASS=0
SB_FAIL=0

sb_pass() { SB_PASS=$((SB_PASS + 1)); echo "ok: $1"; }
sb_fail() { SB_FAIL=$((SB_FAIL + 1)); echo "FAIL: $1"; }

# sb_eq NAME EXPECTED ACTUAL
sb_eq() {
  if [ "$2" == "$3" ]; then sb_pass "$1"; else
    sb_fail "$1"; printf '  expected: %q\n  actual:   %q\n' "$2" "$3"; fi
}
# sb_match NAME REGEX TEXT (extended regular expression, whole text)
sb_match() {
  if printf '%s' "$3" | grep -Eq -- "$2"; then sb_pass "$1"; else
    sb_fail "$1"; printf '  pattern: %s\n  text:    %s\n' "$2" "$3"; fi
}
# sb_contains NAME NEEDLE TEXT (fixed string)
sb_contains() {
  case "$3" in *"$2"*) sb_pass "$1" ;; *) sb_fail "$1"; printf '  missing: %q\n  in:      %q\n' "$2" "$3" ;; esac
}
sb_lacks() {
  case "$3" in *"$2"*) sb_fail "$1"; printf '  unexpected: %q\n' "$2" ;; *) sb_pass "$1" ;; esac
}
# sb_run: runs a command with a time bound, leaving $SB_OUT (stdout), $SB_ERR (stderr)
# and $SB_RC.
sb_run() {
  SB_OUT=$(timeout "${SB_TIMEOUT:-60}" "$@" 2>/tmp/.sb_err)
  SB_RC=$?
  SB_ERR=$(cat /tmp/.sb_err 2>/dev/null)
  rm -f /tmp/.sb_err
}
# sb_flip_byte FILE OFFSET: inverts every bit of one byte, so the file surely changes
# (setting a fixed value would change nothing where the byte already held it).
sb_flip_byte() {
  local b
  b=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf %03o $((255 - b)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# Number of reboot requests (SIGTERM to PID 1) seen so far.
sb_reboots() { if [ -f "$SANDBOX_REBOOT_LOG" ]; then wc -l < "$SANDBOX_REBOOT_LOG"; else echo 0; fi; }

# sb_writers: the device's flash writers (/usr/sbin/nandwrite, nandwrite_mboot,
# ubiupdatevol) as this host has them, and a stand-in for each one it lacks (records
# "name args" in /tmp/writer.calls, exits 0): a run checks that its writers can run
# before it erases anything. /usr/sbin becomes a tmpfs of links to the host's programs.
sb_writers() {
  local f
  mkdir -p /sandbox/host-sbin
  mount --bind /usr/sbin /sandbox/host-sbin
  mount -t tmpfs -o mode=755 writer-sbin /usr/sbin
  for f in /sandbox/host-sbin/*; do ln -s "$f" "/usr/sbin/${f##*/}"; done
  for f in nandwrite nandwrite_mboot ubiupdatevol; do
    [ -e "/usr/sbin/$f" ] && continue
    printf '#!/bin/sh\necho "%s $*" >> /tmp/writer.calls\n' "$f" > "/usr/sbin/$f"
    chmod 755 "/usr/sbin/$f"
  done
}

sb_done() {
  echo "$SB_PASS passed, $SB_FAIL failed"
  [ "$SB_FAIL" -eq 0 ]
}
