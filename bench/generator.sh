#!/usr/bin/env bash
# Compares the generator with its plain baseline (bench/plain_generator.cpp) side
# by side in one run: median wall time over RUNS runs each (hyperfine), the ratio, and
# peak resident memory (GNU time, median of three runs). Each program writes double.in
# in a temporary folder of its own; the two files must be identical.
# Usage: bash bench/generator.sh   (BUILD_DIR as for scripts/build.sh; RUNS, default 15)
source "$(dirname "$0")/common.sh"
runs="${RUNS:-15}"
ours="$build/generator/generator"
plain="$build/bench/plain_generator"
mkdir "$work/plain" "$work/ours"

(cd "$work/plain" && "$plain")
(cd "$work/ours" && "$ours")
if ! cmp -s "$work/plain/double.in" "$work/ours/double.in"; then
  echo "FAIL: the two programs wrote different files" >&2
  exit 1
fi
echo "files identical: $(wc -c < "$work/ours/double.in") bytes, sha256 $(sha256sum < "$work/ours/double.in" | cut -d' ' -f1)"

# env -C runs each program in its own folder without a shell in between. sync before
# each run (not timed) keeps one run's unwritten file data from slowing down the next.
hyperfine -N --warmup 1 --runs "$runs" --prepare sync --export-json "$work/times.json" \
  -n "plain baseline" "env -C $work/plain $plain" -n generator "env -C $work/ours $ours"
times=($(medians "$work/times.json"))
awk -v p="${times[0]}" -v o="${times[1]}" 'BEGIN {
  printf "median wall time: plain baseline %.1f ms, generator %.1f ms, ratio %.2f\n", p * 1000, o * 1000, o / p }'

# Peak RSS in KiB, the median of three runs.
peak_rss() {
  for _ in 1 2 3; do
    (cd "$1" && /usr/bin/time -f '%M' "$2" 2>&1 >/dev/null)
  done | sort -n | sed -n 2p
}
plain_rss="$(peak_rss "$work/plain" "$plain")"
ours_rss="$(peak_rss "$work/ours" "$ours")"
awk -v p="$plain_rss" -v o="$ours_rss" 'BEGIN {
  printf "peak RSS: plain baseline %.1f MiB, generator %.1f MiB, ratio %.2f\n", p / 1024, o / 1024, o / p }'
