#!/usr/bin/env bash
# The solver's product-tree shortcut side by side with two plain baselines: a scanf +
# FLINT program (bench/plain_flint_product) on five large cases, and the quadratic
# transcription (bench/plain_solver) on a case of 30,000 values; hyperfine medians and
# peak memory from GNU time. Each pair must print the same answer.
# Usage: bash bench/product_path.sh   (BUILD_DIR defaults to build/)
source "$(dirname "$0")/common.sh"
solver="$build/solver/solver"
flint_product="$build/bench/plain_flint_product"
plain_solver="$build/bench/plain_solver"
make_cases="$build/bench/make_cases"
require_built "$flint_product"

"$make_cases" 1 1000000 998244353 0 1000000000 > "$work/direct.in"
"$make_cases" 1 1000005 1000000007 0 1000000000 > "$work/large.in"
"$make_cases" 1 1000000 1099511627689 0 4194304 > "$work/wide.in"
"$make_cases" 1 400000 998244353 -2147483648 0 > "$work/negative.in"
"$make_cases" 1 1000000 4611686018427387847 0 1 > "$work/bits.in"
"$make_cases" 1 30000 1000000007 0 1000000000 > "$work/quadratic.in"

compare() {  # input, runs, solver, plain baseline
  local input="$1" runs="$2" ours="$3" baseline="$4"
  local answer
  answer="$(same_answers "$input" "$ours" "$baseline")"  # alone, so a failure stops the script
  echo "$(basename "$input"): every program answers $answer"
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    "$ours < $input" "$baseline < $input" > /dev/null
  local times
  times=($(medians "$work/times.json"))
  awk -v o="${times[0]}" -v b="${times[1]}" -v on="$(basename "$ours")" -v bn="plain baseline $(basename "$baseline")" 'BEGIN {
    printf "  %-35s median %8.3f s\n  %-35s median %8.3f s\n", on, o, bn, b
    printf "  %s takes %.2f x the time of %s (%.1f x faster)\n", on, o / b, bn, b / o }'
}

peak_rss() {  # input, program
  /usr/bin/time -v "$2" < "$1" 2>&1 >/dev/null | awk -v name="$(basename "$2")" \
    '/Maximum resident set size/ { printf "  %-20s peak RSS %6.1f MiB\n", name, $6 / 1024 }'
}

# Each large case against the plain FLINT program, then both programs' peak memory.
product_case() {  # input, title
  echo "$2"
  compare "$1" "${RUNS:-5}" "$solver" "$flint_product"
  peak_rss "$1" "$solver"
  peak_rss "$1" "$flint_product"
}
product_case "$work/direct.in" "N = 1,000,000 values in [0, 10^9] modulo 998,244,353"
product_case "$work/large.in" "N = 1,000,005 values in [0, 10^9] modulo 10^9 + 7"
product_case "$work/wide.in" "N = 1,000,000 values in [0, 2^22] modulo 2^40 - 87"
product_case "$work/negative.in" "N = 400,000 values in [-2^31, 0] modulo 998,244,353"
product_case "$work/bits.in" "N = 1,000,000 values in {0, 1} modulo 2^62 - 57"

echo "N = 30,000 values in [0, 10^9] modulo 10^9 + 7"
compare "$work/quadratic.in" 3 "$solver" "$plain_solver"
