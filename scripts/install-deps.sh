#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, only if some are
# missing; when none is, it costs one dpkg-query.
set -euo pipefail

packages=(cmake make g++ libgtest-dev libbenchmark-dev libflint-dev libgmp-dev
          clang-14 libclang-rt-14-dev hyperfine time
          g++-aarch64-linux-gnu qemu-user)

installed=" $(dpkg-query -W -f='${db:Status-Abbrev}${Package} ' "${packages[@]}" 2>/dev/null || true) "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" ii $p "* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
