#!/bin/bash
# The sandbox harness never lets a test change the host's trees. A throw-away clone (a
# source tree with its build tree inside, as a user's clone under /tmp has) is made in a
# private tmpfs on /tmp, and a test script run in the sandbox on it writes into the
# source tree, deletes part of the build tree and empties /tmp. Afterwards, from outside
# the sandbox, both trees must be as they were and the test's own output folder must
# hold what the script wrote there.
#
#   sandbox_harness_test.sh       (needs SOURCE_DIR, SANDBOX_INIT; root)
set -u

if [ "${1:-}" != "--inner" ]; then
  : "${SOURCE_DIR:?}" "${SANDBOX_INIT:?}"
  if [ "$(id -u)" != 0 ]; then
    echo "sandbox tests need root; skipped"
    exit 77
  fi
  # A mount namespace of its own, so the tmpfs below hides the host's /tmp from us.
  exec unshare --mount --propagation private -- "$0" --inner
fi

# The tmpfs is filled on /mnt first: the real trees may themselves lie under /tmp, which
# the tmpfs hides once it is moved there.
stage=/mnt
mount -t tmpfs harness-tmp "$stage" || exit 1
mkdir -p "$stage/clone/tests/sandbox" "$stage/clone/build/gcc/tests" "$stage/clone/build/gcc/tools" \
  "$stage/harness"
cp "$SOURCE_DIR/tests/sandbox/lib.sh" "$stage/clone/tests/sandbox/" || exit 1
cp "$SANDBOX_INIT" "$stage/clone/build/gcc/tests/sandbox_init" || exit 1
cp "$SOURCE_DIR/tests/sandbox/sandbox.sh" "$stage/harness/" || exit 1
mount --move "$stage" /tmp || exit 1
clone=/tmp/clone
build=$clone/build/gcc
echo "read me" > "$clone/README.md"
echo "not a real tool" > "$build/tools/mkpkg"
echo "not a real binary" > "$build/update"
cat > "$clone/tests/sandbox/hostile_test.sh" <<'EOF'
source "$SANDBOX_LIB"
fails() { if "$@" 2>/dev/null; then echo done; else echo refused; fi; }
sb_eq "writing into the source tree is refused" refused "$(fails sh -c 'echo x > "$SOURCE_DIR/new"')"
sb_eq "changing a source file is refused" refused "$(fails sh -c 'echo x >> "$SOURCE_DIR/README.md"')"
sb_eq "emptying the source tree is refused" refused "$(fails rm -rf "$SOURCE_DIR"/*)"
sb_eq "deleting the build tree's tools is refused" refused "$(fails rm -rf "$BUILD_DIR/tools")"
sb_eq "deleting the tool binary is refused" refused "$(fails rm -f "$UPDATE_BIN")"
sb_eq "emptying the sandbox's /tmp works" done "$(fails rm -rf /tmp/*)"
sb_eq "/tmp is empty afterwards" "" "$(ls -A /tmp)"
sb_eq "the test's output folder is writable" done "$(fails sh -c 'echo kept > "$SANDBOX_OUT/out.txt"')"
sb_done
EOF

snapshot() { (cd "$clone" && find . -path ./build/gcc/sandbox-out -prune -o -print0 | sort -z |
  xargs -0 -n 50 sh -c 'for f; do if [ -f "$f" ]; then md5sum "$f"; else echo "dir $f"; fi; done' sh); }
before=$(snapshot)

SOURCE_DIR=$clone BUILD_DIR=$build UPDATE_BIN=$build/update SANDBOX_INIT=$build/tests/sandbox_init \
  timeout 120 /tmp/harness/sandbox.sh "$clone/tests/sandbox/hostile_test.sh"
rc=$?

fail=0
check() { if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1"; printf '  expected: %q\n  actual:   %q\n' "$2" "$3"; fail=1; fi; }
check "the script inside the sandbox passed" 0 "$rc"
check "both trees are whole" "$before" "$(snapshot)"
check "the output folder kept the script's file" kept "$(cat "$build/sandbox-out/hostile_test/out/out.txt" 2>/dev/null)"
exit $fail
