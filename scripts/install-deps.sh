#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, only if some are missing.
set -euo pipefail

packages=(cmake make g++ libgtest-dev libbenchmark-dev libdivide-dev libflint-dev
          clang-14 libclang-rt-14-dev hyperfine time)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
