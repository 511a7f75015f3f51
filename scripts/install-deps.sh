#!/usr/bin/env bash
# Usage: scripts/install-deps.sh GROUP...
# Installs the Debian packages of the named groups, only those missing; when none is,
# it costs one dpkg-query. Every group includes `programs`, what any build needs.
#   programs  compiler, CMake and make: all that generator and solver need
#   tests     GoogleTest, FLINT and GMP (the product tree's reference), readelf
#   fuzz      clang 14 and its libFuzzer runtime, with the tests' GoogleTest (the fuzz
#             targets are configured beside the tests) and FLINT (their reference)
#   cross     the aarch64 cross compiler, qemu-user to run its tests, and GoogleTest's
#             source to build for the target
#   format    clang-format 14, which scripts/format.sh runs
#   bench     Google Benchmark, FLINT and GMP (baselines), hyperfine and GNU time, and
#             what building the FLINT 3 peer takes (m4, MPFR)
# The sanitizer builds need nothing more: g++ brings libasan and libubsan.
set -euo pipefail

declare -A groups=(
  [programs]="g++ cmake make"
  [tests]="libgtest-dev libflint-dev libgmp-dev binutils"
  [fuzz]="clang-14 libclang-rt-14-dev libgtest-dev libflint-dev libgmp-dev"
  [cross]="g++-aarch64-linux-gnu qemu-user googletest"
  [format]="clang-format-14"
  [bench]="libbenchmark-dev libflint-dev libgmp-dev hyperfine time m4 libmpfr-dev"
)
names="programs tests fuzz cross format bench"
if ((!$#)); then
  echo "install-deps: name at least one group ($names)" >&2
  exit 2
fi
packages=(${groups[programs]})
for group in "$@"; do
  if [[ -z "${groups[$group]:-}" ]]; then
    echo "install-deps: no group '$group' (groups: $names)" >&2
    exit 2
  fi
  packages+=(${groups[$group]})
done

installed=" $(dpkg-query -W -f='${db:Status-Abbrev}${Package} ' "${packages[@]}" 2>/dev/null || true) "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" ii $p "* || " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
