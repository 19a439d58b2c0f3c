#!/bin/bash
# The Debian packages of a build tree (cmake/package.cmake), built with cpack into
# BUILD_DIR/package-out and checked with dpkg-deb:
# - nvr-update is for the executable's architecture and holds exactly the files of the
#   install of the component runtime (the update executable, nothing under the key
#   folder), the executable being the build's own;
# - its Depends names the package of every shared library the executable needs, and
#   its Recommends (not Depends) the packages of libcurl and libcrypto, which the tool
#   opens on first use;
# - a host build also makes nvr-update-tools with the component tools (mkpkg), a cross
#   build makes no other package.
#
#   tests/deb_package_test.sh BUILD_DIR
#
# Exit status 0 when every check holds, 1 otherwise, 77 without dpkg-deb, dpkg-shlibdeps
# or cpack.
set -uo pipefail
build=$(cd "${1:?usage: deb_package_test.sh BUILD_DIR}" && pwd)
for p in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$p" >/dev/null || { echo "$p missing; skipped"; exit 77; }
done
out=$build/package-out
rm -rf "$out"
mkdir -p "$out"

fails=0
check() { # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "     expected: $2"; echo "     actual:   $3"; fails=$((fails + 1)); fi
}
names() { # names LIST: the package names of a Depends-style field, one a line, sorted
  tr ',|' '\n\n' <<<"$1" | sed 's/(.*)//; s/ //g; /^$/d' | LC_ALL=C sort -u
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  tail -n 30 "$out/cpack.log"
  echo "FAIL cpack"
  exit 1
fi

exe=$build/update
case $(LC_ALL=C readelf -h "$exe" | sed -n 's/^ *Machine: *//p') in
  ARM) arch=armhf triplet=arm-linux-gnueabihf ;;
  *X86-64) arch=amd64 triplet=x86_64-linux-gnu ;;
  *) echo "FAIL unknown machine of $exe"; exit 1 ;;
esac

# What each component installs, as a firmware build installs it.
staged() { # staged COMPONENT: the installed files, one a line as dpkg-deb shows them
  rm -rf "$out/stage-$1"
  DESTDIR=$out/stage-$1 cmake --install "$build" --component "$1" --prefix /usr >/dev/null &&
    (cd "$out/stage-$1" && find . ! -type d | LC_ALL=C sort)
}
contents() { # contents DEB: its files (not folders), one a line
  dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort
}
# owner SONAME: the package that holds this architecture's library of that name
owner() {
  dpkg -S "$triplet/$1" 2>/dev/null | awk -v a=":$arch:" -v n="/$1" \
    'index($0, a) && substr($0, length($0) - length(n) + 1) == n { sub(/:.*/, ""); print; exit }'
}

deb=$(ls "$out"/nvr-update_*_"$arch".deb 2>/dev/null | head -n 1)
check "runtime package for $arch" yes "$([ -n "$deb" ] && echo yes || echo no)"
[ -n "$deb" ] || exit 1
check "runtime package: Package" nvr-update "$(dpkg-deb --field "$deb" Package)"
check "runtime package: Architecture" "$arch" "$(dpkg-deb --field "$deb" Architecture)"
runtime_files=$(staged runtime)
check "runtime package: the files of the runtime install" "$runtime_files" "$(contents "$deb")"
check "runtime install: the executable" yes "$(grep -qx './usr/bin/update' <<<"$runtime_files" && echo yes || echo no)"
keydir=$(sed -n 's/^UPDATE_KEY_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
check "runtime install: nothing in the key folder $keydir" "" "$(grep "^\.$keydir/" <<<"$runtime_files")"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/update > "$out/update.packaged" 2>/dev/null
check "runtime package: the build's executable" same "$(cmp -s "$exe" "$out/update.packaged" && echo same)"
check "runtime package: executable mode" -rwxr-xr-x \
  "$(dpkg-deb --contents "$deb" | awk '$6 == "./usr/bin/update" { print $1 }')"

depends=$(names "$(dpkg-deb --field "$deb" Depends)")
recommends=$(names "$(dpkg-deb --field "$deb" Recommends)")
for so in $(LC_ALL=C readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  pkg=$(owner "$so")
  check "Depends names $pkg ($so)" yes "$([ -n "$pkg" ] && grep -qx "$pkg" <<<"$depends" && echo yes || echo no)"
done
for so in libcurl.so.4 libcrypto.so.3; do
  pkg=$(owner "$so")
  check "Recommends names $pkg ($so)" yes "$([ -n "$pkg" ] && grep -qx "$pkg" <<<"$recommends" && echo yes || echo no)"
  check "Depends does not name $pkg" no "$(grep -qx "$pkg" <<<"$depends" && echo yes || echo no)"
done

tools=$(ls "$out"/nvr-update-tools_*.deb 2>/dev/null | head -n 1)
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  check "cross build: the runtime package only" "$(basename "$deb")" "$(cd "$out" && ls ./*.deb | sed 's|^\./||')"
else
  check "host build: tools package" yes "$([ -n "$tools" ] && echo yes || echo no)"
  [ -n "$tools" ] && check "tools package: the files of the tools install" "$(staged tools)" "$(contents "$tools")"
fi

[ $fails -eq 0 ] || { echo "$fails check(s) failed"; exit 1; }
echo "all checks passed"
