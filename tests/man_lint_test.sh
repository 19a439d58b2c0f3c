#!/bin/bash
# The manual pages under man/: mandoc finds nothing to warn about (a broken macro, a
# misspelt section, an unknown escape), and each names the version the tool reports.
# Usage: man_lint_test.sh SOURCE_DIR. Exit status 0, 1 on a finding, 77 without mandoc.
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2
command -v mandoc >/dev/null || { echo "mandoc missing; skipped"; exit 77; }
version=$(sed -n 's/.*UPDATE_TOOL_VERSION = "v\([^"]*\)".*/\1/p' front/version_report.h)
bad=0
pages=0
for page in man/*.[1-9]; do
  [ -f "$page" ] || continue
  pages=$((pages + 1))
  found=$(mandoc -T lint -W warning "$page" 2>&1)
  if [ -n "$found" ]; then
    echo "$found"
    bad=1
  fi
  th=$(sed -n 's/^\.TH .*"nvr-update \([^"]*\)".*/\1/p' "$page")
  if [ "$th" != "$version" ]; then
    echo "$page: .TH names version \"$th\", the tool reports \"$version\""
    bad=1
  fi
done
[ "$pages" -gt 0 ] || { echo "no manual page under man/"; exit 1; }
[ "$bad" = 0 ] && echo "$pages manual pages: no warning, version $version"
exit "$bad"
