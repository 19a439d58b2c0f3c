#!/bin/bash
# Compiler and linker launcher of tests/component_install_test.sh: instead of the command
# it is given, it makes the output that command would make (an empty object, or a
# program that exits 0) and the dependency file the build tool reads. The build graph and
# the install rules stay the real ones; only compiling and linking are skipped.
set -u
out=
depfile=
deptarget=
link=1
while [ $# -gt 0 ]; do
  case $1 in
    -o) out=$2; shift ;;
    -MF) depfile=$2; shift ;;
    -MT) deptarget=$2; shift ;;
    -c) link=0 ;;
  esac
  shift
done
[ -n "$out" ] || { echo "stand_in_compiler: no -o in the command" >&2; exit 1; }
if [ "$link" = 1 ]; then
  printf 'int main(void) { return 0; }\n' | cc -x c - -o "$out"
else
  cc -x c -c /dev/null -o "$out"
fi || exit 1
if [ -n "$depfile" ]; then
  printf '%s:\n' "${deptarget:-$out}" > "$depfile"
fi
