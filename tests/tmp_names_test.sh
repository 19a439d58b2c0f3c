#!/bin/bash
# Fails when product code names a place under /tmp that base/paths.h does not hold: every
# fixed name there goes through the door and is in the table of names that the sandbox
# plants strangers' files at. A string literal holding "/tmp/" followed by anything but a
# name of paths.h (a format such as "/tmp/%s" included) is reported; "/tmp" and "/tmp/"
# alone name the folder itself. Usage: tmp_names_test.sh SOURCE_DIR
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2
known=$(grep -o '"/tmp/[^"]*"' base/paths.h | tr -d '"' | sort -u)
bad=0
while IFS=: read -r file line text; do
  # Comments may mention any name; only string literals are code.
  code=${text%%//*}
  while read -r literal; do
    [ -z "$literal" ] && continue
    while read -r name; do
      [ -z "$name" ] || [ "$name" = /tmp/ ] && continue
      if ! grep -qxF -- "$name" <<<"$known"; then
        echo "$file:$line: \"$name\" is not in base/paths.h: $text"
        bad=1
      fi
    done < <(grep -o '/tmp/[^ ";]*' <<<"$literal")
  done < <(grep -o '"[^"]*"' <<<"$code")
done < <(grep -Hn '/tmp/' base/*.h base/*.cc board/*.h board/*.cc package/*.h package/*.cc flash/*.h flash/*.cc \
  install/*.h install/*.cc front/*.h front/*.cc 2>/dev/null | grep -v '^base/paths\.h:')
# A shell command that removes names ("rm ...") under /tmp, or names it is given (%s),
# goes through FUNC_RunTmpRemoval (base/tmp_removal.h), on its line or within the two
# lines after it: the door clears the names first, so the command never walks a tree
# that someone else can change under it.
while IFS=: read -r file line text; do
  code=${text%%//*}
  grep -qE '"rm [^"]*(/tmp|%s)' <<<"$code" && ! grep -q 'UPDATE_LOG' <<<"$code" || continue
  if ! sed -n "${line},$((line + 2))p" "$file" | grep -q 'FUNC_RunTmpRemoval('; then
    echo "$file:$line: a removal under /tmp that does not go through FUNC_RunTmpRemoval: $text"
    bad=1
  fi
done < <(grep -Hn '"rm ' base/*.cc board/*.cc package/*.cc flash/*.cc install/*.cc front/*.cc 2>/dev/null |
  grep -v '^base/tmp_removal\.cc:')
[ "$bad" = 0 ] && echo "every name under /tmp is in base/paths.h and every removal there goes through the door"
exit "$bad"
