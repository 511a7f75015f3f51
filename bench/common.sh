# Sourced by the benchmark scripts: installs what they need (scripts/install-deps.sh
# bench), builds the project in BUILD_DIR (default build/),
# makes a scratch folder $work removed at exit, and offers the answer check and the
# median figures they all use.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" DEPS=bench "$root/scripts/build.sh" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# same_answers INPUT PROGRAM...: every program prints the same on INPUT, or the script
# stops. Prints that output.
same_answers() {
  local input="$1" expected got program
  shift
  expected="$("$1" < "$input")"
  for program in "${@:2}"; do
    got="$("$program" < "$input")"
    if [[ "$got" != "$expected" ]]; then
      echo "FAIL: answers differ on $(basename "$input"): $(basename "$1") and $(basename "$program")" >&2
      exit 1
    fi
  done
  printf '%s\n' "$expected"
}

# medians JSON: the median seconds of each command in a hyperfine --export-json file,
# in the order the commands were given, one per line.
medians() {
  grep -o '"median": *[0-9.e+-]*' "$1" | sed 's/.*: *//'
}

# require_built PROGRAM...: every PROGRAM was built, or the script stops naming it (the
# configure step leaves out a baseline whose libraries are missing, and says so).
require_built() {
  local program
  for program in "$@"; do
    if [[ ! -x "$program" ]]; then
      echo "FAIL: $program was not built; install its libraries (scripts/install-deps.sh bench) and build again" >&2
      exit 1
    fi
  done
}
