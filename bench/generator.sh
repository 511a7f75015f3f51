#!/usr/bin/env bash
# Compares the generator with its plain baseline (bench/plain_generator.cpp) side
# by side in one run: RUNS runs each (default 15), the two alternated so that the
# machine's drift and the disk's state fall on both alike, their median wall and CPU
# (user + system) times and the ratios, and peak resident memory (GNU time, median of
# three runs). Each program writes double.in in a temporary folder of its own; the two
# files must be identical.
# Usage: bash bench/generator.sh   (BUILD_DIR as for scripts/build.sh; RUNS)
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

# One timed run of the program in folder: appends "wall user system" in seconds to
# folder/times. env -C runs it there without a shell in between; sync before it (not
# timed) keeps the previous run's unwritten file data from slowing it down.
timed_run() {
  local folder=$1 program=$2 TIMEFORMAT='%3R %3U %3S'
  sync
  { time env -C "$folder" "$program" > /dev/null; } 2>> "$folder/times"
}
for ((i = 0; i < runs; i++)); do
  timed_run "$work/plain" "$plain"
  timed_run "$work/ours" "$ours"
done
# The median wall and CPU times in ms of the runs listed in file.
wall_and_cpu_medians() {
  local count
  count=$(wc -l < "$1")
  awk '{ print $1 }' "$1" | sort -n | awk -v m=$(((count + 1) / 2)) 'NR == m { printf "%.0f ", $1 * 1000 }'
  awk '{ print $2 + $3 }' "$1" | sort -n | awk -v m=$(((count + 1) / 2)) 'NR == m { printf "%.0f\n", $1 * 1000 }'
}
read -r plain_wall plain_cpu < <(wall_and_cpu_medians "$work/plain/times")
read -r ours_wall ours_cpu < <(wall_and_cpu_medians "$work/ours/times")
awk -v pw="$plain_wall" -v ow="$ours_wall" -v pc="$plain_cpu" -v oc="$ours_cpu" -v n="$runs" 'BEGIN {
  printf "median of %d alternated runs each, wall time: plain baseline %.0f ms, generator %.0f ms, ratio %.2f\n", n, pw, ow, ow / pw
  printf "median of %d alternated runs each, CPU time (user + system): plain baseline %.0f ms, generator %.0f ms, ratio %.2f\n", n, pc, oc, oc / pc }'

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
