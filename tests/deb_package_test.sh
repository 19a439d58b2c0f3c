#!/bin/bash
# The Debian packages of a build tree (cmake/package.cmake, packaging/), built with cpack
# into BUILD_DIR/package-out and checked with dpkg-deb and lintian:
# - nvr-update is for the executable's architecture and holds the files of the install
#   of the component runtime (the update executable, its manual page, nothing under the
#   key folder), the executable being the build's own, stripped with the build's strip;
# - its Depends names the package of every shared library the executable needs, and
#   its Recommends (not Depends) the packages of libcurl and libcrypto, which the tool
#   opens on first use;
# - a host build also makes nvr-update-tools with the component tools (mkpkg), a cross
#   build makes no other package;
# - every package carries a machine-readable copyright file, a changelog whose one entry
#   is the package's version dated at the last commit, a manual page for each program,
#   and only stripped programs; lintian finds no error and no warning (what it would
#   warn about and is meant is in the package's lintian overrides, each with a reason);
# - packaging again, with another umask, time zone and locale and without
#   SOURCE_DATE_EPOCH, gives the same bytes.
#
#   tests/deb_package_test.sh BUILD_DIR
#
# Exit status 0 when every check holds, 1 otherwise, 77 without dpkg-deb,
# dpkg-shlibdeps, cpack, file or lintian.
set -uo pipefail
build=$(cd "${1:?usage: deb_package_test.sh BUILD_DIR}" && pwd)
for p in cpack dpkg-deb dpkg-shlibdeps file lintian gzip; do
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
package() { # package DIR: cpack into DIR; the build sets SOURCE_DATE_EPOCH itself
  mkdir -p "$1"
  env -u SOURCE_DATE_EPOCH cpack --config "$build/CPackConfig.cmake" -G DEB -B "$1" >"$1/cpack.log" 2>&1 ||
    { tail -n 30 "$1/cpack.log"; echo "FAIL cpack"; exit 1; }
}

package "$out"

exe=$build/update
case $(LC_ALL=C readelf -h "$exe" | sed -n 's/^ *Machine: *//p') in
  ARM) arch=armhf triplet=arm-linux-gnueabihf ;;
  *X86-64) arch=amd64 triplet=x86_64-linux-gnu ;;
  *) echo "FAIL unknown machine of $exe"; exit 1 ;;
esac
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source_dir=$(cache CMAKE_HOME_DIRECTORY)

# What each component installs, as a firmware build installs it (stripped).
staged() { # staged COMPONENT: the installed files, one a line as dpkg-deb shows them
  rm -rf "$out/stage-$1"
  DESTDIR=$out/stage-$1 cmake --install "$build" --component "$1" --prefix /usr --strip >/dev/null &&
    (cd "$out/stage-$1" && find . ! -type d | LC_ALL=C sort)
}
contents() { # contents DEB: its files (not folders), one a line
  dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort
}
# expected COMPONENT PACKAGE: the files the package must hold besides its lintian
# overrides: the install, with manual pages compressed, its copyright and changelog
expected() {
  { staged "$1" | sed '\|^\./usr/share/man/.*[^z]$| s/$/.gz/'
    printf './usr/share/doc/%s/%s\n' "$2" copyright "$2" changelog.gz; } | LC_ALL=C sort
}
member() { # member DEB PATH: the file's bytes
  dpkg-deb --fsys-tarfile "$1" | tar -xOf - "$2" 2>/dev/null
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
check "runtime install: the executable" yes "$(grep -qx './usr/bin/update' <<<"$runtime_files" && echo yes || echo no)"
keydir=$(cache UPDATE_KEY_DIR)
check "runtime install: nothing in the key folder $keydir" "" "$(grep "^\.$keydir/" <<<"$runtime_files")"
# The build's executable as the build's strip (the cross one in a cross build) leaves it.
"$(cache CMAKE_STRIP)" -o "$out/update.stripped" "$exe"
member "$deb" ./usr/bin/update > "$out/update.packaged"
check "runtime package: the build's executable, stripped" same \
  "$(cmp -s "$out/update.stripped" "$out/update.packaged" && echo same)"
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
packages=("$deb:runtime")
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  check "cross build: the runtime package only" "$(basename "$deb")" "$(cd "$out" && ls ./*.deb | sed 's|^\./||')"
else
  check "host build: tools package" yes "$([ -n "$tools" ] && echo yes || echo no)"
  [ -n "$tools" ] && packages+=("$tools:tools")
fi

# The time every stamp in the packages must carry: the last commit's, unless the tree
# has no git history (then packaging/deb_epoch.cmake takes a file's time: not checked).
epoch=$(git -c safe.directory="$source_dir" -C "$source_dir" log -1 --format=%ct 2>/dev/null)
version=$(dpkg-deb --field "$deb" Version)

for entry in "${packages[@]}"; do
  file=${entry%:*} component=${entry##*:}
  name=$(dpkg-deb --field "$file" Package)
  doc=./usr/share/doc/$name
  check "$name: the files of the $component install, copyright and changelog" \
    "$(expected "$component" "$name")" \
    "$(contents "$file" | grep -vx "\./usr/share/lintian/overrides/$name")"

  copyright=$(member "$file" "$doc/copyright")
  check "$name: copyright is machine-readable" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$(head -n 1 <<<"$copyright")"
  check "$name: copyright has Files, Copyright and License" "Files: * Copyright: License:" \
    "$(grep -o '^\(Files: \*\|Copyright:\|License:\)' <<<"$copyright" | head -n 3 | tr '\n' ' ' | sed 's/ $//')"

  member "$file" "$doc/changelog.gz" > "$out/$name.changelog.gz"
  check "$name: changelog.gz is gzip -9n (no name, no time)" "1f8b 0800 0000 0000 0203" \
    "$(od -An -tx1 -N10 "$out/$name.changelog.gz" | tr -d ' \n' | sed 's/..../& /g; s/ $//')"
  changelog=$(gzip -dc "$out/$name.changelog.gz")
  check "$name: changelog entry of the version" "nvr-update ($version)" \
    "$(head -n 1 <<<"$changelog" | cut -d' ' -f1-2)"
  check "$name: changelog has one entry" 1 "$(grep -c '^nvr-update ' <<<"$changelog")"
  if [ -n "$epoch" ]; then
    check "$name: changelog dated at the last commit" "$(LC_ALL=C TZ=UTC date -R -d "@$epoch")" \
      "$(sed -n 's/^ -- .*>  //p' <<<"$changelog")"
    check "$name: every file stamped at the last commit" "" \
      "$(dpkg-deb --fsys-tarfile "$file" | TZ=UTC tar -tv --full-time |
         awk -v t="$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" '$4 " " $5 != t')"
  fi

  programs=$(contents "$file" | sed -n 's|^\./usr/bin/||p')
  for prog in $programs; do
    check "$name: $prog stripped" stripped \
      "$(member "$file" "./usr/bin/$prog" > "$out/prog" && file -b "$out/prog" | grep -o ', stripped' | tr -d ', ')"
    page=$(contents "$file" | grep -E "^\./usr/share/man/man[1-8]/$prog\.[1-8]\.gz$")
    check "$name: manual page of $prog" yes "$([ -n "$page" ] && echo yes || echo no)"
  done

  # Each override follows its reason (a comment line).
  overrides=$(member "$file" "./usr/share/lintian/overrides/$name")
  check "$name: lintian overrides each with a reason" "" \
    "$(awk -v p="$name: " 'NF && !/^#/ { if (index($0, p) != 1 || prev !~ /^#/) print } { prev = $0 }' <<<"$overrides")"
done

# lintian: no error and no warning (exit status 1 for a tag, 2 when it could not check).
# Its tags at the informational level (a hardening flag, a word it takes for a
# misspelling) are printed, not failed on.
lintian -I --fail-on error,warning "${packages[@]%:*}" >"$out/lintian.log" 2>&1
lintian_status=$?
sed 's/^/     /' "$out/lintian.log" | grep -v 'running with root privileges'
check "lintian: no error or warning" "" "$(grep -E '^[EW]: ' "$out/lintian.log")"
check "lintian: exit status" 0 "$lintian_status"

# Packaging again gives the same bytes, whatever the umask, time zone and locale.
(umask 077; TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 package "$out/again")
for f in "$out"/*.deb; do
  check "reproducible: $(basename "$f")" same \
    "$(cmp "$f" "$out/again/$(basename "$f")" >/dev/null 2>&1 && echo same || cmp "$f" "$out/again/$(basename "$f")" 2>&1)"
done

[ $fails -eq 0 ] || { echo "$fails check(s) failed"; exit 1; }
echo "all checks passed"
