#!/bin/bash
# The whole test suite: unit, sandbox, device and package tests on a g++ build; the
# armhf build (the recorder's CPU) with its unit and sandbox tests under user-mode
# emulation, the ARM device batch and its Debian package; then the unit and sandbox
# tests and bounded fuzzing on a clang ASan+UBSan build; then Release builds with g++
# and clang and their unit tests. Warnings are errors here. Run as root (the sandbox and
# device tests need namespaces and mounts).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Each stage's wall time is printed at its end, a failed stage's too.
stage_name=
stage_start=0
stage_end() {
  if [ -n "$stage_name" ]; then
    echo "== time: $stage_name: $((SECONDS - stage_start)) s"
  fi
  stage_name=
}
stage() {
  stage_end
  stage_name=$*
  stage_start=$SECONDS
  echo "== $stage_name"
}
trap stage_end EXIT

stage "g++ build"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DUPDATE_WERROR=ON >/dev/null
cmake --build build/gcc -j "$jobs"

stage "tests (g++ build)"
ctest --test-dir build/gcc -j "$jobs" --output-on-failure

# The README's first command, as a new user runs it, on both CPUs: the demo builds its
# own trees (build/demo, build/demo-armhf), boots the emulated recorder and updates it.
for arch in amd64 armhf; do
  stage "demo (bash emulator/demo.sh --arch $arch)"
  demo_log=build/demo-$arch.log
  mkdir -p build
  bash emulator/demo.sh --arch "$arch" 2>&1 | tee "$demo_log"
  grep -q "DEMO RESULT: full update succeeded" "$demo_log" || {
    echo "run_all.sh: the $arch demo did not report success" >&2
    exit 1
  }
done

stage "armhf build (cmake/armhf.cmake; mkpkg stays the host build's)"
cmake -S . -B build/armhf -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake -DUPDATE_HOST_MKPKG=build/gcc/tools/mkpkg \
  -DUPDATE_BENCH=OFF -DUPDATE_WERROR=ON >/dev/null
cmake --build build/armhf -j "$jobs"

stage "tests (armhf build: unit and sandbox under qemu-arm, the ARM device batch)"
bash tests/binfmt_arm.sh
# Under qemu-user, ioctls it does not translate fail with ENOSYS instead of the kernel's
# ENOTTY, and /proc/PID/exe names the emulator, so pidof cannot find the running tool:
# the sandbox tests that check those (env, flash_tools, session) run on the host build,
# and the boot environment and the flash tools run on the ARM device below.
# One run, so that the ARM device batch (full update, flash tools, boot environment on
# NAND) boots while the emulated unit and sandbox tests use the other core.
ENV_DEVICE_KINDS=NAND UPDATE_DOOR_SUBSET=1 ctest --test-dir build/armhf -j "$jobs" --output-on-failure -L 'unit|sandbox|device' \
  -E '^(sandbox\.(env_test|flash_tools_test|session_test)|device\.(install_device_test|reliability|signature_device_test|board_test|oem_test))$'

# (The amd64 packages were checked the same way by the g++ build's CTest, package.deb.)
stage "armhf Debian package (cpack twice, cmp; dpkg-deb and lintian checks)"
bash tests/deb_package_test.sh build/armhf

stage "clang ASan+UBSan build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DUPDATE_SANITIZE=ON -DUPDATE_FUZZ=ON -DUPDATE_BENCH=OFF -DUPDATE_WERROR=ON >/dev/null
cmake --build build/asan -j "$jobs"

stage "tests (sanitizer build)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
UPDATE_DOOR_SUBSET=1 ctest --test-dir build/asan -j "$jobs" --output-on-failure -L 'unit|sandbox|fuzz'

for cxx in g++ clang++; do
  stage "Release build ($cxx)"
  cmake -S . -B "build/release-$cxx" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DUPDATE_WERROR=ON -DUPDATE_BENCH=OFF >/dev/null
  cmake --build "build/release-$cxx" -j "$jobs"
  ctest --test-dir "build/release-$cxx" -j "$jobs" --output-on-failure -L unit
done
