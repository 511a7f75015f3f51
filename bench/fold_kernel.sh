#!/usr/bin/env bash
# The whole solver against its plain baseline (bench/plain_solver: scanf and a
# hardware-% loop) on one case of 30,000 full-range values, for the modulus 10^9 + 7
# and a 62-bit one: hyperfine medians of RUNS runs each and their ratio. Both programs
# must print the same answer. The kernel alone: build/bench/fold_kernel_bench.
# Usage: bash bench/fold_kernel.sh   (BUILD_DIR as for scripts/build.sh; RUNS, default 5)
source "$(dirname "$0")/common.sh"
runs="${RUNS:-5}"
solver="$build/solver/solver"
plain="$build/bench/plain_solver"

n=30000
steps=$((n * (n - 1) / 2))
for m in 1000000007 4611686018427387847; do
  input="$work/case_$m.in"
  "$build/bench/make_cases" 1 "$n" "$m" -9223372036854775808 9223372036854775807 > "$input"
  answer="$(same_answers "$input" "$plain" "$solver")"  # an assignment, so a failure stops the script
  echo "m = $m, N = $n: both print $answer"
  # Through the shell for the redirection; hyperfine subtracts the shell's start-up.
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    -n "plain baseline" "$plain < $input" -n solver "$solver < $input" > /dev/null
  times=($(medians "$work/times.json"))
  awk -v p="${times[0]}" -v o="${times[1]}" -v s="$steps" 'BEGIN {
    printf "  median wall time: plain baseline %.3f s (%.2f ns/step), solver %.3f s (%.2f ns/step), baseline/solver %.2f\n",
      p, p * 1e9 / s, o, o * 1e9 / s, p / o }'
done
