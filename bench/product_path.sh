#!/usr/bin/env bash
# The solver's product-tree shortcut side by side with a plain scanf + FLINT program
# (bench/plain_flint_product) on one large case each, and with the plain quadratic
# transcription (bench/plain_solver) on a case of 30,000 values; hyperfine medians and
# peak memory from GNU time. Each pair must print the same answer.
# Usage: bash bench/product_path.sh   (BUILD_DIR defaults to build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" "$root/scripts/build.sh" >/dev/null
solver="$build/solver/solver"
flint_product="$build/bench/plain_flint_product"
plain_solver="$build/bench/plain_solver"
make_cases="$build/bench/make_cases"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$make_cases" 1 1000005 1000000007 0 1000000000 > "$work/large.in"
"$make_cases" 1 400000 998244353 -2147483648 0 > "$work/negative.in"
"$make_cases" 1 30000 1000000007 0 1000000000 > "$work/quadratic.in"

same_answer() {  # input, program...
  local input="$1" expected got
  shift
  expected="$("$1" < "$input")"
  for program in "${@:2}"; do
    got="$("$program" < "$input")"
    if [[ "$got" != "$expected" ]]; then
      echo "answers differ on $(basename "$input"): $1 gives $expected, $program gives $got" >&2
      exit 1
    fi
  done
  echo "$(basename "$input"): every program answers $expected"
}

compare() {  # input, runs, program...
  local input="$1" runs="$2"
  shift 2
  same_answer "$input" "$@"
  local commands=()
  for program in "$@"; do commands+=("$program < $input"); done
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" "${commands[@]}" > /dev/null
  python3 - "$work/times.json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
name = lambda r: r["command"].split(" <")[0].rsplit("/", 1)[-1]
for r in results:
    print(f"  {name(r):20s} median {r['median']:8.3f} s")
solver, baseline = results[0], results[-1]
print(f"  {name(solver)} takes {solver['median'] / baseline['median']:.2f} x the time of {name(baseline)}"
      f" ({baseline['median'] / solver['median']:.1f} x faster)")
EOF
}

peak_rss() {  # input, program
  /usr/bin/time -v "$2" < "$1" 2>&1 >/dev/null | awk -v name="$(basename "$2")" \
    '/Maximum resident set size/ { printf "  %-20s peak RSS %6.1f MiB\n", name, $6 / 1024 }'
}

echo "N = 1,000,005 values in [0, 10^9] modulo 10^9 + 7"
compare "$work/large.in" 5 "$solver" "$flint_product"
peak_rss "$work/large.in" "$solver"
peak_rss "$work/large.in" "$flint_product"

echo "N = 400,000 values in [-2^31, 0] modulo 998,244,353"
compare "$work/negative.in" 5 "$solver" "$flint_product"

echo "N = 30,000 values in [0, 10^9] modulo 10^9 + 7"
compare "$work/quadratic.in" 3 "$solver" "$plain_solver"
