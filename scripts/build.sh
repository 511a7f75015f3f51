#!/usr/bin/env bash
# Configures and builds the project in BUILD_DIR (default: build/) in Release mode;
# arguments go to CMake's configure step, TARGETS (default: all) to the build step.
# First installs the scripts/install-deps.sh groups in DEPS (default: programs); what
# is not installed is left out of the build, saying so (the tests without GoogleTest).
# The configure output is kept in BUILD_DIR/configure.log; shown are its notices and
# warnings (such as what a missing optional library left out), and all of it on failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh" ${DEPS:-programs}
mkdir -p "$build"
log="$build/configure.log"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" > "$log" 2>&1; then
  cat "$log" >&2
  echo "build: configuring $build failed (output above, also in $log)" >&2
  exit 1
fi
grep -v -e '^-- ' -e '^$' "$log" >&2 || true
cmake --build "$build" -j "$(nproc)" ${TARGETS:+--target $TARGETS}
