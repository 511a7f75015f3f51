#!/usr/bin/env bash
# Installs what the tests need (scripts/install-deps.sh tests), builds the project and
# runs the whole test suite; arguments go to CMake's configure step (with
# -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-x86_64;-cpu;MODEL" the tests run under qemu-user
# emulating that CPU).
# A build without tests (GoogleTest missing) fails here rather than passing with none run;
# a test still running after 30 minutes fails, so that a hang ends the run within CI's time.
# CTEST_EXCLUDE, when set, is a regular expression of test names to leave out (ctest -E).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" DEPS=tests "$root/scripts/build.sh" "$@"
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 1800 -j "$(nproc)" \
  ${CTEST_EXCLUDE:+-E "$CTEST_EXCLUDE"}
