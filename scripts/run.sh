#!/usr/bin/env bash
# Builds the two programs (installing only what they need: a compiler, CMake and make),
# writes double.in in the current folder and answers the bundled example.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" TARGETS="generator solver" "$root/scripts/build.sh"
"$build/generator/generator"
echo "wrote $(pwd)/double.in ($(wc -c < double.in) bytes, $(wc -l < double.in) lines)"
echo "solver answers for examples/cases.in (expected: examples/cases.expected):"
"$build/solver/solver" < "$root/examples/cases.in"
