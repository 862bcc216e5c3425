#!/bin/bash
# Usage: check_exports.sh LIBRARY DIRECTORY-OF-NAME-LISTS
#        check_exports.sh --pe OBJDUMP DLL DIRECTORY-OF-NAME-LISTS
# The shared library's dynamic symbol table must be the documented interface,
# name for name: every listed name exported, nothing else exported (no C++
# symbol, no template instantiation, no test seam), and no name that the C
# library also defines: ELF interposition would replace libc's for the whole
# process.
# A Windows DLL's names are those of its export table's name pointers.
set -u
objdump=""
if [ "${1:-}" = "--pe" ]; then
  objdump=$2
  shift 2
fi
lib=$1
expected=$2
[ -r "$lib" ] || { echo "no library at $lib"; exit 1; }
if [ -n "$objdump" ]; then
  syms=$("$objdump" -p "$lib" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
    on && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next}
    on {on = 0}' | sort -u)
else
  syms=$(nm -D --defined-only "$lib" | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | sort -u)
fi
listed=$(cat "$expected"/*.txt 2>/dev/null | sed 's/#.*//; s/[[:space:]]//g' | grep . | sort -u)
status=0
[ -n "$listed" ] || { echo "no names listed under $expected"; exit 1; }

missing=$(comm -13 <(printf '%s\n' "$syms") <(printf '%s\n' "$listed"))
if [ -n "$missing" ]; then
  echo "listed but not exported:"
  printf '  %s\n' $missing
  status=1
fi
extra=$(comm -23 <(printf '%s\n' "$syms") <(printf '%s\n' "$listed"))
if [ -n "$extra" ]; then
  echo "exported but not listed:"
  printf '  %s\n' $extra
  status=1
fi
mangled=$(grep '^_Z' <<<"$syms")
if [ -n "$mangled" ]; then
  echo "C++ symbols exported:"
  printf '  %s\n' $mangled
  status=1
fi
for libc in /lib/x86_64-linux-gnu/libc.so.6 /lib/i386-linux-gnu/libc.so.6 /lib32/libc.so.6; do
  [ -e "$libc" ] || continue
  clash=$(comm -12 <(nm -D --defined-only "$libc" | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | sort -u) \
    <(printf '%s\n' "$syms" "$listed" | sort -u))
  if [ -n "$clash" ]; then
    echo "exported or listed under C-library names ($libc):"
    printf '  %s\n' $clash
    status=1
  fi
done
echo "$(grep -c . <<<"$syms") exported symbols checked against $(grep -c . <<<"$listed") listed"
exit $status
