#!/usr/bin/env bash
# The solver's per-case cost outside the fold and its reading and writing, side by side
# in one run with hyperfine (medians of 5 runs after a warm-up, 30 after three for the
# short runs of N = 1, whose times on a shared machine scatter widely):
#   - 20,000 cases of N = 10 against the plain baseline bench/plain_solver (scanf, hardware %, the whole
#     8 MB table cleared per case);
#   - 400,000 cases of N = 1 with full-range values (mostly 19 digits) against the
#     plain baseline bench/scanf_loop (scanf and printf alone).
# Each pair must print the same answers.
# With OLD_SOLVER set to an earlier build of the solver, the same two inputs are then run by
# both builds alternately, ROUNDS times each (default 31; old-new, then new-old, and so on, so
# that the shared machine's drift falls on both alike), and the medians and their ratio are
# printed: a change to the solver's reading should leave it at 1.00.
# Usage: bash bench/solver_io.sh   (BUILD_DIR defaults to build/)
#        OLD_SOLVER=/path/to/old/solver bash bench/solver_io.sh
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

[[ -n "${OLD_SOLVER:-}" ]] || exit 0
rounds="${ROUNDS:-31}"
# run_seconds PROGRAM INPUT: the wall time of one run, in seconds.
run_seconds() {
  local start="$EPOCHREALTIME"
  "$1" < "$2" > /dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}
# median: the median of the numbers on standard input, one per line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
for input in n10 n1; do
  same_answers "$work/$input.in" "$solver" "$OLD_SOLVER" > /dev/null
  run_seconds "$OLD_SOLVER" "$work/$input.in" > /dev/null  # warm-up
  run_seconds "$solver" "$work/$input.in" > /dev/null
  : > "$work/old.times"
  : > "$work/new.times"
  for ((round = 0; round < rounds; ++round)); do
    order=(old new)
    (( round % 2 == 1 )) && order=(new old)
    for which in "${order[@]}"; do
      program="$solver"
      [[ "$which" == old ]] && program="$OLD_SOLVER"
      run_seconds "$program" "$work/$input.in" >> "$work/$which.times"
    done
  done
  old_median="$(median < "$work/old.times")"
  new_median="$(median < "$work/new.times")"
  awk -v o="$old_median" -v n="$new_median" -v input="$input.in" -v r="$rounds" 'BEGIN {
    printf "== %s, old and new alternated, %d runs each: medians old %.2f ms, new %.2f ms, new / old %.3f\n",
      input, r, o * 1e3, n * 1e3, n / o }'
done
