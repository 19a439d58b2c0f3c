#!/bin/bash
# Each install component of the project, from a build that built only that component's
# program, as a firmware build makes it:
#   cmake --build B --target PROGRAM
#   DESTDIR=D cmake --install B --component COMPONENT --prefix /usr
# The install must succeed and D must hold exactly the component's files: an install
# rule that asks for a file only another target makes fails here, not in a firmware
# build. The tree is configured afresh under BUILD_DIR/component-install-out with the
# compiler and linker replaced by tests/stand_in_compiler.sh (empty objects, a stub
# program), so this takes seconds; every other build step (the manual pages) is real.
#
#   tests/component_install_test.sh SOURCE_DIR BUILD_DIR
#
# Exit status 0 when every component installs what it should, 1 otherwise, 77 without
# cmake, ninja or a C compiler.
set -uo pipefail
src=$(cd "${1:?usage: component_install_test.sh SOURCE_DIR BUILD_DIR}" && pwd)
build=$(cd "${2:?usage: component_install_test.sh SOURCE_DIR BUILD_DIR}" && pwd)
for p in cmake ninja cc gzip; do
  command -v "$p" >/dev/null || { echo "$p missing; skipped"; exit 77; }
done
out=$build/component-install-out
rm -rf "$out"
mkdir -p "$out"

# component | the program a firmware build builds for it | the files its install holds
components='
runtime|update|usr/bin/update usr/share/man/man8/update.8.gz
tools|mkpkg|usr/bin/mkpkg usr/share/man/man1/mkpkg.1.gz
'

fails=0
fail() { echo "FAIL $*"; fails=$((fails + 1)); }

# A fresh tree each: what one component's build made must not help another's install.
configure() { # configure DIR
  launcher=$src/tests/stand_in_compiler.sh
  cmake -S "$src" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATE_TESTS=OFF \
    -DUPDATE_BENCH=OFF -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
    -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" \
    -DCMAKE_C_LINKER_LAUNCHER="$launcher" > "$1.configure.log" 2>&1
}

# Every component the install rules name is in the table above.
configure "$out/all" || { cat "$out/all.configure.log"; echo "FAIL configure"; exit 1; }
named=$(grep -rhoE 'CMAKE_INSTALL_COMPONENT STREQUAL "[^"]+"' "$out/all" --include=cmake_install.cmake |
  sed 's/.*"\(.*\)"/\1/' | LC_ALL=C sort -u | tr '\n' ' ')
known=$(awk -F'|' 'NF == 3 { print $1 }' <<<"$components" | LC_ALL=C sort -u | tr '\n' ' ')
if [ "$named" = "$known" ]; then echo "ok   components: $named"; else
  fail "the install rules name the components '$named', this test knows '$known'"; fi

while IFS='|' read -r component program files; do
  [ -n "$component" ] || continue
  tree=$out/$component
  dest=$out/$component-dest
  configure "$tree" || { fail "$component: configure ($tree.configure.log)"; continue; }
  if ! cmake --build "$tree" --target "$program" > "$tree.build.log" 2>&1; then
    tail -n 20 "$tree.build.log"; fail "$component: cmake --build --target $program"; continue
  fi
  if ! DESTDIR=$dest cmake --install "$tree" --component "$component" --prefix /usr \
      > "$tree.install.log" 2>&1; then
    cat "$tree.install.log"; fail "$component: install from a build of $program alone"; continue
  fi
  want=$(tr ' ' '\n' <<<"$files" | LC_ALL=C sort | tr '\n' ' ')
  got=$(cd "$dest" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  if [ "$got" = "$want" ]; then echo "ok   $component: $got"; else
    fail "$component: installed '$got', expected '$want'"; fi
  # A manual page lands as the page's text, compressed.
  for page in $files; do
    case $page in
      */man/man*/*.gz)
        name=$(basename "$page" .gz)
        if [ -f "$dest/$page" ] && gzip -dc "$dest/$page" | cmp -s - "$src/man/$name"; then
          echo "ok   $component: $page is man/$name"
        else
          fail "$component: $page is not man/$name compressed"
        fi ;;
    esac
  done
done <<<"$components"

[ "$fails" = 0 ] && echo "all components install from their own program's build" || echo "$fails failed"
[ "$fails" = 0 ]
