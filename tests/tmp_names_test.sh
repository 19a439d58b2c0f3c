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
[ "$bad" = 0 ] && echo "every name under /tmp is in base/paths.h"
exit "$bad"
