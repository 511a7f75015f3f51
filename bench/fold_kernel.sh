#!/usr/bin/env bash
# One case of 30,000 full-range values, for the moduli 10^9 + 7, 2^62 - 57, 1,000 and
# 2^62 + 135 (one of each band of solver/fold/fold_kernel.cpp):
#  - the whole solver against its plain baseline (bench/plain_solver: scanf and a
#    hardware-% loop) and, when BASELINE_SOLVER names one, against another solver
#    build (e.g. one of an earlier version): hyperfine medians of RUNS runs each and
#    their ratios; all programs must print the same answer.
# Then the fold's bands: build/bench/fold_kernel_bench's bands/ and small_values/
# benchmarks (N = 40,000, every band and width edge of the kernels) for the levels in
# LEVELS, in RUNS rounds; when BASELINE_BENCH names the same benchmark built against an
# earlier fold, each round runs it and this build's one after the other. Printed: the
# medians over the rounds of the time per step, each modulus's time over that of
# 10^9 + 7 at its level in the same build, and this build's time over the baseline's.
# Levels the CPU lacks are reported as skipped.
# Usage: bash bench/fold_kernel.sh   (BUILD_DIR as for scripts/build.sh; RUNS, default 5;
#        LEVELS, default "avx512 fma"; BASELINE_SOLVER and BASELINE_BENCH, optional)
source "$(dirname "$0")/common.sh"
runs="${RUNS:-5}"
solver="$build/solver/solver"
plain="$build/bench/plain_solver"
baseline="${BASELINE_SOLVER:-}"

n=30000
steps=$((n * (n - 1) / 2))
for m in 1000000007 4611686018427387847 1000 4611686018427388039; do
  input="$work/case_$m.in"
  "$build/bench/make_cases" 1 "$n" "$m" -9223372036854775808 9223372036854775807 > "$input"
  answer="$(same_answers "$input" "$plain" "$solver" ${baseline:+"$baseline"})"  # an assignment, so a failure stops the script
  echo "m = $m, N = $n: all print $answer"
  # Through the shell for the redirection; hyperfine subtracts the shell's start-up.
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    -n "plain baseline" "$plain < $input" -n solver "$solver < $input" \
    ${baseline:+-n "baseline solver" "$baseline < $input"} > /dev/null
  times=($(medians "$work/times.json"))
  awk -v p="${times[0]}" -v o="${times[1]}" -v s="$steps" 'BEGIN {
    printf "  median wall time: plain baseline %.3f s (%.2f ns/step), solver %.3f s (%.2f ns/step), baseline/solver %.2f\n",
      p, p * 1e9 / s, o, o * 1e9 / s, p / o }'
  if [[ -n "$baseline" ]]; then
    awk -v b="${times[2]}" -v o="${times[1]}" -v s="$steps" 'BEGIN {
      printf "  baseline solver %.3f s (%.2f ns/step), solver/baseline solver %.2f\n", b, b * 1e9 / s, o / b }'
  fi
done

bench="$build/bench/fold_kernel_bench"
if [[ ! -x "$bench" ]]; then
  echo "no $bench (Google Benchmark not found at configure time): the bands skipped"
  exit 0
fi
levels="${LEVELS:-avx512 fma}"
filter="^(bands|small_values)/(${levels// /|})/"
baseline_bench="${BASELINE_BENCH:-}"
# CSV rows: name,iterations,real_time,cpu_time,time_unit,...,error_occurred,error_message,per_step
for round in $(seq "$runs"); do
  for program in "$bench" ${baseline_bench:+"$baseline_bench"}; do
    tag=new
    [[ "$program" == "$bench" ]] || tag=baseline
    "$program" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
      awk -F, -v tag="$tag" 'NR > 1 { gsub(/"/, "", $1); print tag, $1, ($(NF - 2) == "true" ? "skipped" : $NF) }'
  done
done > "$work/bands.txt"
echo "The fold's bands, N = 40,000 (median of $runs rounds; ns per step):"
awk -v with_baseline="${baseline_bench:+1}" '
  function median(list,   n, v, i, j, x) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  $3 == "skipped" { skipped[$2] = 1; next }
  { times[$1, $2] = times[$1, $2] " " $3; if (!(($2) in seen)) { seen[$2] = 1; order[++count] = $2 } }
  END {
    printf "  %-14s %-30s %9s %9s %9s %9s\n", "level", "case", "baseline", "new", "new/base", "/1e9+7"
    for (i = 1; i <= count; ++i) {
      name = order[i]; split(name, part, "/")
      reference = median(times["new", "bands/" part[2] "/1000000007/40000"]) * 1e9
      t = median(times["new", name]) * 1e9
      b = with_baseline ? median(times["baseline", name]) * 1e9 : 0
      printf "  %-14s %-30s %9s %9.3f %9s %9.2f\n", part[2], part[1] "/" part[3], b ? sprintf("%.3f", b) : "-", t,
        b ? sprintf("%.2f", t / b) : "-", t / reference
    }
    for (name in skipped) printf "  %s skipped: this CPU or build lacks the level\n", name
  }' "$work/bands.txt"
