#!/usr/bin/env bash
# Usage: scripts/format.sh [--check]
# Formats the tracked C++ files (*.cpp, *.hpp) in place with clang-format 14 and the
# repository's .clang-format. With --check it changes nothing, names each file that
# the formatter would change with how many of its lines, and fails if there is any.
# Installs scripts/install-deps.sh's format group first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *) echo "format: unknown argument '$1' (usage: scripts/format.sh [--check])" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" format
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
if ! $check; then
  clang-format-14 -i "${files[@]}"
  exit 0
fi
unformatted=0
for file in "${files[@]}"; do
  changes=$(clang-format-14 "$file" | diff "$file" - || true)
  [[ -z "$changes" ]] && continue
  unformatted=$((unformatted + 1))
  echo "format: $file: $(grep -c '^<' <<<"$changes" || true) lines would be replaced by $(grep -c '^>' <<<"$changes" || true)"
done
if ((unformatted)); then
  echo "format: $unformatted of ${#files[@]} files are not formatted as .clang-format says (scripts/format.sh formats them)" >&2
  exit 1
fi
echo "format: all ${#files[@]} files are formatted as .clang-format says"
