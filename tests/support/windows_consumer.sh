#!/bin/sh
# A program built as a library user builds it, outside the build tree: the
# C compiler with the public headers and the import library only, the DLL
# beside the program; it runs under wine64 and must read every exported
# variable right.
# Usage: windows_consumer.sh CC INCLUDE-DIR IMPORT-LIBRARY DLL SOURCE
set -u
cc=$1 include=$2 implib=$3 dll=$4 source=$5
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || true)
[ -n "$wine" ] || { echo "skipped: no wine64"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/varlune-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$source" "$work/consumer.c"
mkdir "$work/lib"
cp "$implib" "$work/lib/"
cp "$dll" "$work/"
# Without the linker's auto-import, which patches plain references at load
# time, the program reaches the variables only as the headers declare them,
# as it does when built by a compiler that lacks that help.
(cd "$work" && "$cc" -std=c11 -Wall -Werror -I "$include" consumer.c -L lib -lvarlune \
  -Wl,--disable-auto-import -o consumer.exe) || { echo "the program did not build"; exit 1; }
out=$(cd "$work" && "$wine" ./consumer.exe 2>&1)
status=$?
printf '%s\n' "$out" | tr -d '\r'
[ $status -eq 0 ] && printf '%s\n' "$out" | grep -q "every exported variable reads right"
