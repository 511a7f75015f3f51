#!/bin/sh
# Installs the build in build_dir into a fresh prefix and checks what arrives there:
# exactly the two programs in bindir and their manual pages in mandir/man1 (both
# relative to the prefix), each program printing "<name> <version>" for --version, and
# each page read by man(1) without a warning where man-db is installed.
# Usage: install_check.sh cmake build_dir prefix version bindir mandir
set -eu
cmake=$1 build=$2 prefix=$3 version=$4 bindir=$5 mandir=$6
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" > /dev/null

expected=$(printf '%s\n' "$bindir/generator" "$bindir/solver" \
  "$mandir/man1/generator.1" "$mandir/man1/solver.1" | sort)
found=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
if [ "$found" != "$expected" ]; then
  printf 'install_check: expected these files:\n%s\nfound:\n%s\n' "$expected" "$found" >&2
  exit 1
fi

for program in generator solver; do
  printed=$("$prefix/$bindir/$program" --version)
  if [ "$printed" != "$program $version" ]; then
    echo "install_check: $program --version printed '$printed', not '$program $version'" >&2
    exit 1
  fi
done

if ! man --version > /dev/null 2>&1; then
  echo "install_check: man not found: the pages' text is not checked"
  exit 0
fi
for program in generator solver; do
  page="$prefix/$mandir/man1/$program.1"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  if [ -n "$warnings" ]; then
    printf 'install_check: %s:\n%s\n' "$page" "$warnings" >&2
    exit 1
  fi
  if ! MANWIDTH=80 man -l "$page" 2> /dev/null | grep -q "^NAME"; then
    echo "install_check: man gives no NAME section for $page" >&2
    exit 1
  fi
done
