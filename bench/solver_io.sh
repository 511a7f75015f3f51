#!/usr/bin/env bash
# The solver's per-case cost outside the fold and its reading and writing, side by side
# in one run with hyperfine (medians of 5 runs after a warm-up, 30 after three for the
# short runs of N = 1, whose times on a shared machine scatter widely):
#   - 20,000 cases of N = 10 against the plain baseline bench/plain_solver (scanf, hardware %, the whole
#     8 MB table cleared per case);
#   - 400,000 cases of N = 1 with full-range values (mostly 19 digits) against the
#     plain baseline bench/scanf_loop (scanf and printf alone).
# Each pair must print the same answers.
# Usage: bash bench/solver_io.sh   (BUILD_DIR defaults to build/)
source "$(dirname "$0")/common.sh"
solver="$build/solver/solver"
plain_solver="$build/bench/plain_solver"
scanf_loop="$build/bench/scanf_loop"
make_cases="$build/bench/make_cases"

"$make_cases" 20000 10 1000000007 -1000000000 1000000000 > "$work/n10.in"
"$make_cases" 400000 1 1 -9223372036854775807 9223372036854775807 > "$work/n1.in"

same_answers "$work/n10.in" "$solver" "$plain_solver" > /dev/null
same_answers "$work/n1.in" "$solver" "$scanf_loop" > /dev/null

for input in n10 n1; do
  echo "== $input.in: $(wc -c < "$work/$input.in") bytes"
  baseline="$plain_solver" warmup=1 runs=5
  [[ "$input" == n1 ]] && baseline="$scanf_loop" warmup=3 runs=30
  hyperfine --warmup "$warmup" --runs "$runs" --export-json "$work/$input.json" \
    -n solver "$solver < $work/$input.in" \
    -n "plain baseline $(basename "$baseline")" "$baseline < $work/$input.in"
  times=($(medians "$work/$input.json"))
  awk -v o="${times[0]}" -v b="${times[1]}" -v bn="plain baseline $(basename "$baseline")" 'BEGIN {
    printf "medians: solver %.1f ms, %s %.1f ms, ratio %.1fx\n", o * 1e3, bn, b * 1e3, b / o }'
done
