#!/bin/sh
# scripts/check-format judges the same files in a git work tree and in a
# copy without git: a small tree with a misformatted file in each kind of
# place (a folder of its own, a file git does not track yet) and a build
# folder whose generated sources are not ours.
# Usage: check_format_test.sh SOURCE-DIR
set -u
src=$1
command -v clang-format >/dev/null 2>&1 || { echo "skipped: no clang-format"; exit 77; }
command -v git >/dev/null 2>&1 || { echo "skipped: no git"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/varlune-format.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/agent" "$tree/snmplib" "$tree/build/CMakeFiles"
cp "$src/scripts/check-format" "$tree/scripts/"
cp "$src/.clang-format" "$tree/"
printf 'int good(void);\n' >"$tree/snmplib/good.h"
printf 'int   bad ( void ) ;\n' >"$tree/agent/bad.cpp"
printf 'int   generated ( void ) ;\n' >"$tree/build/CMakeFiles/generated.c"
: >"$tree/build/CMakeCache.txt"

report() {
  (cd "$tree" && sh scripts/check-format 2>&1)
}
git -C "$tree" init -q
git -C "$tree" add scripts agent snmplib .clang-format
printf 'int   untracked ( void ) ;\n' >"$tree/snmplib/new.cpp"
inside=$(report)
rm -rf "$tree/.git"
outside=$(report)

expected="not formatted with clang-format (run scripts/check-format --fix):
  agent/bad.cpp
  snmplib/new.cpp
format: 2 of 3 files need formatting"
status=0
[ "$inside" = "$expected" ] || { printf 'in the git tree:\n%s\n' "$inside"; status=1; }
[ "$outside" = "$expected" ] || { printf 'without git:\n%s\n' "$outside"; status=1; }
[ $status -eq 0 ] && echo "the same files inside and outside a git tree"
exit $status
