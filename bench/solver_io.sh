#!/usr/bin/env bash
# The solver's per-case cost outside the fold and its reading and writing, side by side
# in one run with hyperfine (medians of 5 runs after a warm-up, 30 after three for the
# short runs of N = 1, whose times on a shared machine scatter widely):
#   - 20,000 cases of N = 10 against bench/plain_solver (scanf, hardware %, the whole
#     8 MB table cleared per case);
#   - 400,000 cases of N = 1 with full-range values (mostly 19 digits) against
#     bench/scanf_loop (scanf and printf alone).
# Each pair must print the same answers.
# Usage: bash bench/solver_io.sh   (BUILD_DIR defaults to build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" "$root/scripts/build.sh" >/dev/null
solver="$build/solver/solver"
plain_solver="$build/bench/plain_solver"
scanf_loop="$build/bench/scanf_loop"
make_cases="$build/bench/make_cases"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$make_cases" 20000 10 1000000007 -1000000000 1000000000 > "$work/n10.in"
"$make_cases" 400000 1 1 -9223372036854775807 9223372036854775807 > "$work/n1.in"

same_answers() {  # input, program, program
  if ! cmp -s <("$2" < "$1") <("$3" < "$1"); then
    echo "answers differ on $(basename "$1"): $2 and $3" >&2
    exit 1
  fi
}
same_answers "$work/n10.in" "$solver" "$plain_solver"
same_answers "$work/n1.in" "$solver" "$scanf_loop"

for input in n10 n1; do
  echo "== $input.in: $(wc -c < "$work/$input.in") bytes"
  baseline="$plain_solver" warmup=1 runs=5
  [[ "$input" == n1 ]] && baseline="$scanf_loop" warmup=3 runs=30
  hyperfine --warmup "$warmup" --runs "$runs" --export-json "$work/$input.json" \
    -n solver "$solver < $work/$input.in" \
    -n "$(basename "$baseline")" "$baseline < $work/$input.in"
  python3 - "$work/$input.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
ours, base = runs[0]["median"], runs[1]["median"]
print(f"medians: solver {ours * 1e3:.1f} ms, {runs[1]['command']} {base * 1e3:.1f} ms, ratio {base / ours:.1f}x")
PY
done
