#!/usr/bin/env bash
# The solver's product-tree shortcut side by side with a plain peer that computes the same
# product with FLINT, whole programs on the same input: hyperfine medians of the wall time
# (both programs in one hyperfine run) and the peak memory of one run each from GNU time.
# Each pair must print the same answers, or the script stops.
#   PEER=flint3 (the default when bench/flint3_product is built, i.e. configured with
#     -DFLINT3_PREFIX=...; see bench/README.md): FLINT 3's small-prime transforms
#     (bench/flint3_product) over large cases and inputs of many small cases; LARGE=1 adds
#     the cases of 10^7 values (tens of seconds a run).
#   PEER=flint2 (the default otherwise): the scanf + FLINT 2.9 program
#     (bench/plain_flint_product) on five large cases.
# Then the quadratic transcription (bench/plain_solver) on a case of 30,000 values.
# Usage: [RUNS=5] [PEER=flint3|flint2] [LARGE=1] bash bench/product_path.sh
#   (BUILD_DIR defaults to build/)
source "$(dirname "$0")/common.sh"
solver="$build/solver/solver"
flint3_product="$build/bench/flint3_product"
flint_product="$build/bench/plain_flint_product"
plain_solver="$build/bench/plain_solver"
make_cases="$build/bench/make_cases"
runs="${RUNS:-5}"
if [[ -x "$flint3_product" ]]; then peer="${PEER:-flint3}"; else peer="${PEER:-flint2}"; fi
case "$peer" in
  flint3) peer_program="$flint3_product" peer_name="FLINT 3" ;;
  flint2) peer_program="$flint_product" peer_name="FLINT 2.9" ;;
  *) echo "FAIL: PEER is flint3 or flint2, not '$peer'" >&2; exit 1 ;;
esac
require_built "$peer_program" "$plain_solver"

# peak_run INPUT PROGRAM OUTPUT: runs PROGRAM once on INPUT, its answers into OUTPUT, and
# prints its peak resident memory in MiB.
peak_run() {
  /usr/bin/time -f %M -o "$work/peak" "$2" < "$1" > "$3"
  awk '{ printf "%.1f", $1 / 1024 }' "$work/peak"
}

# versus TITLE INPUT RUNS OURS BASELINE: one row of the table below.
versus() {
  local title="$1" input="$2" runs="$3" ours="$4" baseline="$5"
  local ours_peak baseline_peak times
  ours_peak="$(peak_run "$input" "$ours" "$work/ours.out")"
  baseline_peak="$(peak_run "$input" "$baseline" "$work/baseline.out")"
  if ! cmp -s "$work/ours.out" "$work/baseline.out"; then
    echo "FAIL: answers differ on $title: $(basename "$ours") and $(basename "$baseline")" >&2
    exit 1
  fi
  # hyperfine's advice on outliers would break up the table; its errors are shown.
  if ! hyperfine --runs "$runs" --export-json "$work/times.json" "$ours < $input" "$baseline < $input" \
      > /dev/null 2> "$work/hyperfine.err"; then
    cat "$work/hyperfine.err" >&2
    exit 1
  fi
  times=($(medians "$work/times.json"))
  awk -v t="$title" -v o="${times[0]}" -v b="${times[1]}" -v op="$ours_peak" -v bp="$baseline_peak" 'BEGIN {
    printf "| %s | %.3f s | %.3f s | %." (o / b < 0.1 ? 4 : 2) "f | %s / %s MiB |\n", t, o, b, o / b, op, bp }'
}

# row TITLE CASES N M LO HI: the solver against the peer on make_cases CASES N M LO HI.
row() {
  "$make_cases" "${@:2}" > "$work/case.in"
  versus "$1" "$work/case.in" "$runs" "$solver" "$peer_program"
}

echo "solver against $(basename "$peer_program") ($peer_name), hyperfine medians of $runs runs"
echo "| case | solver | $peer_name | solver / $peer_name | peak, solver / $peer_name |"
echo "|---|---|---|---|---|"
if [[ "$peer" == flint3 ]]; then
  row "998,244,353: N = 10^6 in [0, 10^9]" 1 1000000 998244353 0 1000000000
  row "998,244,353: N = 600,000 in [0, 10^9]" 1 600000 998244353 0 1000000000
  if [[ "${LARGE:-0}" == 1 ]]; then row "998,244,353: N = 10^7 in [0, 10^9]" 1 10000000 998244353 0 1000000000; fi
  row "998,244,353: N = 400,000 in [-2^31, 0]" 1 400000 998244353 -2147483648 0
  row "10^9 + 7: N = 10^6 in [0, 10^9]" 1 1000000 1000000007 0 1000000000
  row "10^9 + 7: N = 1,000,005 in [0, 10^9]" 1 1000005 1000000007 0 1000000000
  row "10^9 + 7: N = 600,000 in [0, 10^9]" 1 600000 1000000007 0 1000000000
  row "10^9 + 7: N = 1,100,000 in [0, 10^9]" 1 1100000 1000000007 0 1000000000
  if [[ "${LARGE:-0}" == 1 ]]; then row "10^9 + 7: N = 10^7 in [0, 10^9]" 1 10000000 1000000007 0 1000000000; fi
  row "2^40 - 87: N = 10^6 in [0, 2^22]" 1 1000000 1099511627689 0 4194304
  row "2^40 - 87: N = 600,000 in [0, 2^22]" 1 600000 1099511627689 0 4194304
  row "2^40 - 87: N = 1,100,000 in [0, 2^22]" 1 1100000 1099511627689 0 4194304
  row "2^62 - 57: N = 10^6 in {0, 1}" 1 1000000 4611686018427387847 0 1
  if [[ "${LARGE:-0}" == 1 ]]; then row "2^62 - 57: N = 10^7 in {0, 1}" 1 10000000 4611686018427387847 0 1; fi
  # Each modulus class, and the sizes from 10^4 (the zeros of {0, 1} are factors of 1 the tree
  # leaves out, so 2^62 - 57 also with every value 1).
  row "469,762,049: N = 10^6 in [0, 10^9]" 1 1000000 469762049 0 1000000000
  if [[ "${LARGE:-0}" == 1 ]]; then row "469,762,049: N = 10^7 in [0, 10^9]" 1 10000000 469762049 0 1000000000; fi
  row "65,537: N = 10^6 in [0, 10^9]" 1 1000000 65537 0 1000000000
  row "7,681: N = 10^6 in [0, 10^9]" 1 1000000 7681 0 1000000000
  row "7,681: N = 10^5 in [0, 10^9]" 1 100000 7681 0 1000000000
  row "2^31 - 1: N = 10^6 in [0, 10^9]" 1 1000000 2147483647 0 1000000000
  row "10^9: N = 10^6 in [0, 10^9]" 1 1000000 1000000000 0 1000000000
  row "10^9 + 7: N = 10^5 in [0, 10^9]" 1 100000 1000000007 0 1000000000
  row "2^40 - 87: N = 10^5 in [0, 2^22]" 1 100000 1099511627689 0 4194304
  row "2^50 - 27: N = 10^6 in [0, 2^10]" 1 1000000 1125899906842597 0 1024
  row "2^62 - 57: N = 10^6, every value 1" 1 1000000 4611686018427387847 1 1
  row "998,244,353: N = 10^4 in [0, 10^9]" 1 10000 998244353 0 1000000000
  row "10^9 + 7: N = 10^4 in [0, 10^9]" 1 10000 1000000007 0 1000000000
  row "2^40 - 87: N = 10^4 in [0, 2^22]" 1 10000 1099511627689 0 4194304
  row "2^62 - 57: N = 10^4 in {0, 1}" 1 10000 4611686018427387847 0 1
  row "10^9 + 7: 100,000 cases of 8 in [0, 10^9]" 100000 8 1000000007 0 1000000000
  row "10^9 + 7: 10,000 cases of 64 in [0, 10^9]" 10000 64 1000000007 0 1000000000
  row "10^9 + 7: 2,000 cases of 256 in [0, 10^9]" 2000 256 1000000007 0 1000000000
  row "10^9 + 7: 500 cases of 1,024 in [0, 10^9]" 500 1024 1000000007 0 1000000000
  row "10^9 + 7: 50 cases of 16,384 in [0, 10^9]" 50 16384 1000000007 0 1000000000
  row "2^62 - 57: 100,000 cases of 8 in {0, 1}" 100000 8 4611686018427387847 0 1
  row "2^62 - 57: 200 cases of 4,096 in {0, 1}" 200 4096 4611686018427387847 0 1
  row "2^62 - 57: 200 cases of 4,096, every value 1" 200 4096 4611686018427387847 1 1
  row "998,244,353: 2,000 cases of 256 in [0, 10^9]" 2000 256 998244353 0 1000000000
else
  # The FLINT 2.9 program reads one case.
  row "998,244,353: N = 10^6 in [0, 10^9]" 1 1000000 998244353 0 1000000000
  row "10^9 + 7: N = 1,000,005 in [0, 10^9]" 1 1000005 1000000007 0 1000000000
  row "2^40 - 87: N = 10^6 in [0, 2^22]" 1 1000000 1099511627689 0 4194304
  row "998,244,353: N = 400,000 in [-2^31, 0]" 1 400000 998244353 -2147483648 0
  row "2^62 - 57: N = 10^6 in {0, 1}" 1 1000000 4611686018427387847 0 1
  if [[ "${LARGE:-0}" == 1 ]]; then row "2^62 - 57: N = 10^7 in {0, 1}" 1 10000000 4611686018427387847 0 1; fi
fi
echo "every pair printed the same answers"

echo
echo "solver against bench/plain_solver (the quadratic transcription), hyperfine medians of 3 runs"
echo "| case | solver | plain_solver | solver / plain_solver | peak, solver / plain_solver |"
echo "|---|---|---|---|---|"
"$make_cases" 1 30000 1000000007 0 1000000000 > "$work/quadratic.in"
versus "10^9 + 7: N = 30,000 in [0, 10^9]" "$work/quadratic.in" 3 "$solver" "$plain_solver"
