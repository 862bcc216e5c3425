#!/bin/bash
# Usage: check_exports.sh LIBRARY DIRECTORY-OF-NAME-LISTS
# Every name listed must be exported; no name that the C library also
# defines may be: ELF interposition would replace libc's for the whole process.
set -u
lib=$1
expected=$2
syms=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
status=0
while read -r name; do
  case "$name" in ''|'#'*) continue ;; esac
  if ! grep -qx -- "$name" <<<"$syms"; then
    echo "missing export: $name"
    status=1
  fi
done < <(cat "$expected"/*.txt 2>/dev/null)
for libc in /lib/x86_64-linux-gnu/libc.so.6 /lib/i386-linux-gnu/libc.so.6 /lib32/libc.so.6; do
  [ -e "$libc" ] || continue
  clash=$(comm -12 <(nm -D --defined-only "$libc" | awk '{print $3}' | sed 's/@.*//' | sort -u) <(printf '%s\n' "$syms"))
  if [ -n "$clash" ]; then
    echo "exported under C-library names ($libc):"
    printf '%s\n' "$clash"
    status=1
  fi
done
echo "$(grep -c . <<<"$syms") exported symbols checked"
exit $status
