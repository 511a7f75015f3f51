#!/usr/bin/env bash
# Installs scripts/install-deps.sh's fuzz group, builds the libFuzzer targets with
# clang, ASan and UBSan (in BUILD_DIR, default build-fuzz/; arguments go to CMake's
# configure step) and runs each for FUZZ_SECONDS (default 30) from a copy of its seed
# corpus in a temporary folder, so the repository is left as it is. Fails on any
# finding, which is kept in BUILD_DIR/fuzz-findings/; prints each target's number of
# executions.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
targets=(solver_fuzz number_reader_fuzz)

BUILD_DIR="$build" DEPS=fuzz TARGETS="${targets[*]}" "$root/scripts/build.sh" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DSANITIZE=ON -DFUZZ=ON "$@"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz-findings"
mkdir -p "$findings"
for target in "${targets[@]}"; do
  mkdir "$work/$target"
  cp -r "$root/tests/fuzz/corpus/$target" "$work/$target/corpus"
  log="$work/$target/log"
  # A finding (a trap, a sanitizer report, a leak, a timeout) makes libFuzzer exit non-zero
  # and write the input that caused it to the findings folder.
  if ! (cd "$work/$target" && "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
          -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/$target-" corpus >"$log" 2>&1); then
    tail -n 60 "$log" >&2
    echo "fuzz: $target found a fault; its input is in $findings" >&2
    exit 1
  fi
  echo "fuzz: $target: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') executions in ${seconds} s"
done
