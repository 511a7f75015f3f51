#!/bin/sh
# Checks that the objects compiled with an instruction-set level's flags (cmake/isa.cmake)
# define no weak (nm's W, V) or unique (u) symbol. The linker keeps one copy of such a
# symbol, an inline function or a template instance, for every object that uses it: if
# the copy it keeps is a level's, portable code runs that level's instructions too, and
# a CPU without them stops with SIGILL. Names each failing object and its symbols.
# Usage: isa_symbols.sh nm objects_file (one object's path per line)
set -eu
nm=$1 objects=$2
checked=0 failed=0
while IFS= read -r object; do
  checked=$((checked + 1))
  # Demangled names hold spaces: the address and the type are the first two fields.
  # DW.ref.__gxx_personality_v0, which an object with exception handling holds, is a
  # pointer to the C++ runtime's personality routine, the same data in every object.
  mergeable=$("$nm" --defined-only --demangle "$object" | sed -n 's/^[0-9a-f]* [WVu] //p' |
    grep -vx 'DW[.]ref[.]__gxx_personality_v0' || true)
  if [ -n "$mergeable" ]; then
    failed=$((failed + 1))
    printf '%s: %d weak or unique symbols:\n%s\n' "$object" "$(printf '%s\n' "$mergeable" | wc -l)" \
      "$(printf '%s\n' "$mergeable" | sed 's/^/  /')" >&2
  fi
done < "$objects"
if [ "$checked" -eq 0 ]; then
  echo "isa_symbols: $objects names no object" >&2
  exit 1
fi
if [ "$failed" -ne 0 ]; then
  echo "isa_symbols: $failed of $checked instruction-set objects define weak or unique symbols" >&2
  exit 1
fi
echo "isa_symbols: none of the $checked instruction-set objects defines a weak or unique symbol"
