#!/usr/bin/env bash
# The whole solver against its plain transcription (bench/plain_solver: scanf and a
# hardware-% loop) on one case of 30,000 full-range values, for the modulus 10^9 + 7
# and a 62-bit one: hyperfine medians of RUNS runs each and their ratio. Both programs
# must print the same answer. The kernel alone: build/bench/fold_kernel_bench.
# Usage: bash bench/fold_kernel.sh   (BUILD_DIR as for scripts/build.sh; RUNS, default 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${RUNS:-5}"
BUILD_DIR="$build" "$root/scripts/build.sh" >/dev/null
solver="$build/solver/solver"
plain="$build/bench/plain_solver"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

n=30000
steps=$((n * (n - 1) / 2))
for m in 1000000007 4611686018427387847; do
  input="$work/case_$m.in"
  "$build/bench/make_cases" 1 "$n" "$m" -9223372036854775808 9223372036854775807 > "$input"
  plain_answer="$("$plain" < "$input")"
  solver_answer="$("$solver" < "$input")"
  if [[ "$plain_answer" != "$solver_answer" ]]; then
    echo "FAIL: m = $m: plain printed $plain_answer, solver printed $solver_answer" >&2
    exit 1
  fi
  echo "m = $m, N = $n: both print $solver_answer"
  # Through the shell for the redirection; hyperfine subtracts the shell's start-up.
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    -n plain "$plain < $input" -n solver "$solver < $input" > /dev/null
  medians=($(grep -o '"median": *[0-9.e+-]*' "$work/times.json" | sed 's/.*: *//'))
  awk -v p="${medians[0]}" -v o="${medians[1]}" -v s="$steps" 'BEGIN {
    printf "  median wall time: plain %.3f s (%.2f ns/step), solver %.3f s (%.2f ns/step), plain/solver %.2f\n",
      p, p * 1e9 / s, o, o * 1e9 / s, p / o }'
done
