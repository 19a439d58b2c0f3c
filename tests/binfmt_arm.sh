#!/bin/bash
# Lets the host run 32-bit ARM programs directly (the armhf build's sandbox tests run the
# tool, which starts itself and other programs): mounts binfmt_misc where it is not
# mounted and registers qemu-arm-static once (its F flag keeps the interpreter usable in
# the sandbox's namespaces and chroot). Idempotent; needs root and qemu-user-static.
# Exit status 0 when ARM programs run, 1 otherwise.
set -u
bm=/proc/sys/fs/binfmt_misc
if [ ! -e "$bm/register" ]; then
  mount -t binfmt_misc binfmt_misc "$bm" 2>/dev/null || { echo "binfmt_arm.sh: cannot mount $bm" >&2; exit 1; }
fi
if [ ! -e "$bm/qemu-arm" ]; then
  conf=/usr/lib/binfmt.d/qemu-arm.conf
  [ -f "$conf" ] || { echo "binfmt_arm.sh: $conf missing (qemu-user-static)" >&2; exit 1; }
  cat "$conf" > "$bm/register" 2>/dev/null || [ -e "$bm/qemu-arm" ] ||
    { echo "binfmt_arm.sh: registration failed" >&2; exit 1; }
fi
[ "$(cat "$bm/qemu-arm" | head -n 1)" = enabled ]
