#!/usr/bin/env bash
# One case of 30,000 full-range values, for the modulus 10^9 + 7 and a 62-bit one:
#  - the whole solver against its plain baseline (bench/plain_solver: scanf and a
#    hardware-% loop) and, when BASELINE_SOLVER names one, against another solver
#    build (e.g. one of an earlier version): hyperfine medians of RUNS runs each and
#    their ratios; all programs must print the same answer;
#  - the vector fold kernels alone, side by side in one run of
#    build/bench/fold_kernel_bench (N = 30,000, medians of RUNS repetitions); kernels
#    the CPU lacks are reported as skipped.
# Usage: bash bench/fold_kernel.sh   (BUILD_DIR as for scripts/build.sh; RUNS, default 5;
#        BASELINE_SOLVER, optional)
source "$(dirname "$0")/common.sh"
runs="${RUNS:-5}"
solver="$build/solver/solver"
plain="$build/bench/plain_solver"
baseline="${BASELINE_SOLVER:-}"

n=30000
steps=$((n * (n - 1) / 2))
for m in 1000000007 4611686018427387847; do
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
  echo "no $bench (Google Benchmark not found at configure time): kernels alone skipped"
  exit 0
fi
echo "Kernels alone, N = $n (median of $runs; per_step is one step):"
"$bench" --benchmark_filter="_(1e9_7|62bit)/$n\$" --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null > "$work/kernels.csv"
# CSV: name,iterations,real_time (ms),cpu_time,time_unit,...,error_occurred,error_message,per_step
awk -F, '
  { split($1, part, "/"); name = part[2] }
  $1 ~ /_median"$/ { t[name] = $3; printf "  %-14s %.1f ms (%.2f ns/step)\n", name, $3, $NF * 1e9 }
  $(NF - 2) == "true" { printf "  %-14s skipped: %s\n", name, $(NF - 1) }
  END { if (("avx512_1e9_7" in t) && ("avx2_1e9_7" in t) && ("avx512_62bit" in t) && ("avx2_62bit" in t))
          printf "  AVX-512/AVX2 time: 10^9 + 7 %.2f, 62-bit %.2f\n", t["avx512_1e9_7"] / t["avx2_1e9_7"],
            t["avx512_62bit"] / t["avx2_62bit"] }' "$work/kernels.csv"
