#!/usr/bin/env bash
# The solver on threads against one thread, whole runs on CPUS: the script runs itself
# under one taskset -c CPUS, and each run is the solver exec'ed by this shell, timed with
# bash's $EPOCHREALTIME just before the fork and just after the wait (so the fork and
# exec are counted, as they are for anyone who runs it, and no other program's start is).
# For each input, ROUNDS rounds, each running every setting once in turn (the order
# flipped every round), then the median wall time of each and its ratio to -T 1. Every
# setting must print the same answers, or the script stops. With OLD_SOLVER (an earlier
# build), -T 1 and no option are also set against it, and on the many-case inputs the
# last of THREADS against the same count there.
# Usage: CPUS=4-7 [ROUNDS=5] [THREADS="1 4"] [OLD_SOLVER=path] [LARGE=1] bash bench/threads.sh
#   LARGE=1 adds the fold of 3 * 10^5 values (seconds a run on one thread) and the products
#   of 10^7 values. (BUILD_DIR defaults to build/.) Where FLINT 3's peer is built
#   (bench/flint3_product, configured with -DFLINT3_PREFIX), each product's row is followed
#   by one of the solver against it, both on the last of THREADS.
cpus="${CPUS:?CPUS names the CPUs to pin to, as taskset -c takes them (say 4-7)}"
if [[ -z "${THREADS_SH_PINNED:-}" ]]; then
  THREADS_SH_PINNED=1 exec taskset -c "$cpus" bash "$0" "$@"
fi
source "$(dirname "$0")/common.sh"
solver="$build/solver/solver"
make_cases="$build/bench/make_cases"
rounds="${ROUNDS:-5}"
read -r -a counts <<< "${THREADS:-1 4}"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //') (family $(grep -m1 'cpu family' /proc/cpuinfo | sed 's/.*: //'), model $(grep -m1 '^model' /proc/cpuinfo | sed 's/.*: //')); pinned to $cpus; $rounds rounds"

# wall SETTING INPUT: nanoseconds of one run, SETTING a program and its arguments.
wall() {
  local start end
  start=$EPOCHREALTIME
  # shellcheck disable=SC2086
  $1 < "$2" > "$work/out"
  end=$EPOCHREALTIME
  echo "$(( (${end//[.,]/} - ${start//[.,]/}) * 1000 ))"
}

# row TITLE INPUT SETTING...: the medians of each setting over the rounds, alternated.
row() {
  local title="$1" input="$2" round s n
  shift 2
  local settings=("$@")
  n=${#settings[@]}
  local expected
  expected="$("$solver" -T 1 < "$input" | md5sum)"
  for s in "${settings[@]}"; do
    # shellcheck disable=SC2086
    if [[ "$($s < "$input" | md5sum)" != "$expected" ]]; then
      echo "FAIL: '$s' answers differently on $title" >&2
      exit 1
    fi
  done
  for ((i = 0; i < n; i++)); do : > "$work/times.$i"; done
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < n; k++)); do
      i=$(( round % 2 == 0 ? k : n - 1 - k ))
      wall "${settings[$i]}" "$input" >> "$work/times.$i"
    done
  done
  local line="$title:" base=""
  for ((i = 0; i < n; i++)); do
    local median
    median=$(sort -n "$work/times.$i" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    [[ -z "$base" ]] && base=$median
    line+=$(awk -v s="${settings[$i]#"$solver"}" -v t="$median" -v b="$base" \
      'BEGIN { printf " [%s] %.4f s (%.3f)", s, t / 1e9, t / b }')
  done
  echo "$line"
}

settings=()
for t in "${counts[@]}"; do settings+=("$solver -T $t"); done
flint="$build/bench/flint3_product"
most="${counts[${#counts[@]} - 1]}"
# products SIZE: the rows of products of SIZE values in {0, 1} modulo the three moduli.
products() {
  local m
  for m in 998244353 1000000007 4611686018427387847; do
    "$make_cases" 1 "$1" "$m" 0 1 > "$work/product.in"
    row "product, $1 values in {0, 1} mod $m" "$work/product.in" "${settings[@]}"
    if [[ -x "$flint" ]]; then
      row "product, $1 values in {0, 1} mod $m, against FLINT 3" "$work/product.in" "$solver -T $most" "$flint $most"
    fi
  done
}
full="-9223372036854775808 9223372036854775807"
"$make_cases" 1 30000 1000000007 $full > "$work/fold_30k.in"
"$make_cases" 1 100000 1000000007 $full > "$work/fold_100k.in"
"$make_cases" 2000 256 1000000007 $full > "$work/many_256.in"
"$make_cases" 20000 10 1000000007 $full > "$work/many_10.in"
"$make_cases" 2000 256 1 $full > "$work/many_256_mod_1.in"
row "fold, 3 * 10^4 full-range values mod 10^9 + 7" "$work/fold_30k.in" "${settings[@]}"
row "fold, 10^5 full-range values mod 10^9 + 7" "$work/fold_100k.in" "${settings[@]}"
row "2,000 cases of 256 full-range values mod 10^9 + 7" "$work/many_256.in" "${settings[@]}"
row "20,000 cases of 10 full-range values mod 10^9 + 7" "$work/many_10.in" "${settings[@]}"
# Modulo 1 the folds take no time: the reading and parsing alone.
row "2,000 cases of 256 full-range values mod 1" "$work/many_256_mod_1.in" "${settings[@]}"
products 1000000
if [[ -n "${LARGE:-}" ]]; then
  "$make_cases" 1 300000 1000000007 $full > "$work/fold_300k.in"
  row "fold, 3 * 10^5 full-range values mod 10^9 + 7" "$work/fold_300k.in" "${settings[@]}"
  products 10000000
fi
if [[ -n "${OLD_SOLVER:-}" ]]; then
  "$make_cases" 1 1000000 998244353 0 1 > "$work/product_1m_998244353.in"
  "$make_cases" 1 1000000 4611686018427387847 0 1 > "$work/product_1m_2to62.in"
  for input in fold_30k many_256 many_10 product_1m_998244353 product_1m_2to62; do
    row "one thread against the earlier build, $input" "$work/$input.in" "$OLD_SOLVER" "$solver -T 1" "$solver"
  done
  last="${counts[${#counts[@]} - 1]}"
  for input in many_256 many_10 many_256_mod_1; do
    row "-T $last against the earlier build, $input" "$work/$input.in" "$OLD_SOLVER -T $last" "$solver -T $last"
  done
fi
