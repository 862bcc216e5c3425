#!/bin/sh
# Compiles one public header on its own, included twice (its guard), as the
# language given: header_alone.sh c|c++ HEADER INCLUDE_DIR COMPILER [FLAGS...]
set -eu
language=$1 header=$2 include=$3 compiler=$4
shift 4
if [ "$language" = c ]; then
  standard=-std=c11
else
  standard=-std=c++17
fi
# A header of macros alone would leave an empty unit, which ISO C refuses.
printf '#include <%s>\n#include <%s>\ntypedef int header_alone_unit;\n' "$header" "$header" |
  "$compiler" "$@" "$standard" -pedantic-errors -Wall -Wextra -Wshadow -Wconversion -Werror \
    -fsyntax-only -I"$include" -x "$language" -
