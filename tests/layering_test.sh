#!/bin/bash
# Fails when a source file includes a header of a folder above its own. Layers, bottom to
# top: base board package flash install front. Usage: layering_test.sh SOURCE_DIR
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2
layers=(base board package flash install front)
rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
bad=0
for folder in "${layers[@]}"; do
  own=$(rank "$folder")
  while IFS=: read -r file line text; do
    inc=${text#*\"}
    inc=${inc%%/*}
    r=$(rank "$inc")
    if [ "$r" -gt "$own" ]; then
      echo "$file:$line: $folder/ includes a folder above it: $text"
      bad=1
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]*/' "$folder"/*.h "$folder"/*.cc 2>/dev/null)
done
[ "$bad" = 0 ] && echo "no upward include"
exit "$bad"
