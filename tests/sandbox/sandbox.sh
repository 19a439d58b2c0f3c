#!/bin/bash
# Runs one sandbox test script with the real binary in private mount, PID and network
# namespaces. The sandbox's root is a tmpfs holding read-only binds of the host's /usr
# and /etc, and fresh tmpfs mounts on /tmp, /var and /dev/shm, so nothing the tool
# writes at its fixed paths reaches the host. PID 1 is sandbox_init, which records each
# SIGTERM (the reboot request) in /sandbox/reboots.log. PATH starts with /sandbox/bin:
# busybox applets and stand-ins.
#
# The host's trees appear read-only at fixed paths outside /tmp: the source tree at
# /sandbox/src, the build tree at /sandbox/build. SOURCE_DIR, BUILD_DIR and every other
# exported variable naming a path inside them are rewritten to those paths, so a clone
# under the host's /tmp is never reachable through the sandbox's /tmp, and a test that
# deletes or writes a tree fails at that step. The only host folder a test may write is
# its own output folder, $SANDBOX_OUT (/sandbox/out, on the build tree's file system:
# BUILD_DIR/sandbox-out/NAME/out).
#
#   sandbox.sh SCRIPT            (needs UPDATE_BIN, SANDBOX_INIT, BUILD_DIR, SOURCE_DIR)
#
# Exit status: the script's, or 77 (skipped) when namespaces cannot be made.
set -u

if [ "${1:-}" != "--inner" ]; then
  script=$1
  name=$(basename "$script" .sh)
  : "${UPDATE_BIN:?}" "${SANDBOX_INIT:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
  if [ "$(id -u)" != 0 ]; then
    echo "sandbox tests need root; skipped"
    exit 77
  fi
  SOURCE_DIR=$(cd "$SOURCE_DIR" && pwd) && BUILD_DIR=$(cd "$BUILD_DIR" && pwd) || exit 1
  export SOURCE_DIR BUILD_DIR
  export SANDBOX_HOST_OUT="$BUILD_DIR/sandbox-out/$name"
  # Only ever a folder of our own under the build tree.
  case "$name" in ''|.|..|*/*) echo "sandbox: bad test name '$name'" >&2; exit 1 ;; esac
  rm -rf -- "$SANDBOX_HOST_OUT"
  mkdir -p "$SANDBOX_HOST_OUT/root" "$SANDBOX_HOST_OUT/out"
  exec unshare --mount --pid --net --fork --propagation private -- "$0" --inner "$script"
fi

# ---- inside the new namespaces (PID 1 until the exec below) ----
script=$2
set -e
root=$SANDBOX_HOST_OUT/root
mount -t tmpfs -o mode=755 sandbox-root "$root"

for d in bin sbin lib lib32 lib64 libx32; do
  if [ -L "/$d" ]; then
    ln -s "$(readlink "/$d")" "$root/$d"
  elif [ -d "/$d" ]; then
    mkdir "$root/$d"
    mount --rbind -o ro "/$d" "$root/$d"
  fi
done
for d in usr etc; do
  mkdir "$root/$d"
  mount --rbind "/$d" "$root/$d"
  mount -o remount,bind,ro "$root/$d"
done

mkdir -p "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/var" "$root/root" "$root/sandbox/bin"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys" 2>/dev/null || true
mount -t tmpfs -o mode=1777 sandbox-tmp "$root/tmp"
mount -t tmpfs -o mode=755 sandbox-var "$root/var"
mkdir -p "$root/var/log" "$root/var/run" "$root/var/runtime/log"

mount -t tmpfs -o mode=755 sandbox-dev "$root/dev"
mknod -m 666 "$root/dev/null" c 1 3
mknod -m 666 "$root/dev/zero" c 1 5
mknod -m 666 "$root/dev/full" c 1 7
mknod -m 666 "$root/dev/random" c 1 8
mknod -m 666 "$root/dev/urandom" c 1 9
mknod -m 666 "$root/dev/tty" c 5 0
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777 sandbox-shm "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"

# The trees, read-only at fixed paths (plain binds: the sandbox's own root is mounted
# inside the build tree and must not show up in it again), and the test's output folder.
mkdir -p "$root/sandbox/src" "$root/sandbox/build" "$root/sandbox/out"
mount --bind "$SOURCE_DIR" "$root/sandbox/src"
mount -o remount,bind,ro "$root/sandbox/src"
mount --bind "$BUILD_DIR" "$root/sandbox/build"
mount -o remount,bind,ro "$root/sandbox/build"
mount --bind "$SANDBOX_HOST_OUT/out" "$root/sandbox/out"

# inside PATH: the path the sandbox shows for a host path under one of the trees
# (the build tree first: it may lie inside the source tree), or PATH unchanged.
inside() {
  case "$1" in
    "$BUILD_DIR"|"$BUILD_DIR"/*) printf '%s' "/sandbox/build${1#"$BUILD_DIR"}" ;;
    "$SOURCE_DIR"|"$SOURCE_DIR"/*) printf '%s' "/sandbox/src${1#"$SOURCE_DIR"}" ;;
    *) printf '%s' "$1" ;;
  esac
}
script=$(inside "$script")
init=$(inside "$SANDBOX_INIT")
for var in $(compgen -e); do
  case "$var" in SOURCE_DIR|BUILD_DIR|SANDBOX_INIT) continue ;; esac
  value=${!var}
  new=$(inside "$value")
  [ "$new" == "$value" ] || export "$var=$new"
done
export SOURCE_DIR=/sandbox/src BUILD_DIR=/sandbox/build SANDBOX_OUT=/sandbox/out SANDBOX_INIT=$init
unset SANDBOX_HOST_OUT

# Busybox applets the tool calls, then the project's stand-ins (they win).
for applet in sh ash tftp ftpget ftpput pidof killall unzip tar httpd cp mv rm ln mkdir \
    chmod cat date umount sleep sync md5sum cmp dd hexdump od wc grep sed head tail printf \
    echo ls touch test env kill ps xargs timeout stat readlink true false basename dirname; do
  ln -sf /bin/busybox "$root/sandbox/bin/$applet"
done
if [ -d "$root$SOURCE_DIR/tests/sandbox/standins" ]; then
  for f in "$root$SOURCE_DIR"/tests/sandbox/standins/*; do
    [ -f "$f" ] && ln -sf "$SOURCE_DIR/tests/sandbox/standins/${f##*/}" "$root/sandbox/bin/${f##*/}"
  done
fi

ip link set lo up 2>/dev/null || busybox ip link set lo up

export PATH=/sandbox/bin:/usr/sbin:/usr/bin:/sbin:/bin
export SANDBOX_REBOOT_LOG=/sandbox/reboots.log
export SANDBOX_LIB="$SOURCE_DIR/tests/sandbox/lib.sh"
export HOME=/root
cd /
exec chroot "$root" "$SANDBOX_INIT" /bin/bash "$script"
