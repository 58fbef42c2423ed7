#!/usr/bin/env bash
# Soak at the crate's ceiling: eight counter modules, 2 channels at 3 MHz each
# (48 M samples/s, crates/full-rate.json), every channel recorded.
#   1. ostrel-record for SECONDS: its lost samples, its CPU and the data
#      server's, the write rate and the writer's queue high-water mark;
#   2. the application (tools/scope_cpu --soak) for SECONDS with the scope
#      (4 traces) and the spectrum open, under a virtual display: the same,
#      with the UI thread's CPU and its longest stall.
# Usage: scripts/soak.sh [SECONDS] [record|app]   (default 120, both)
# The recordings (about 190 MB/s) go to a scratch folder under the build
# tree and are removed at the end. Goal: 0 lost in both, the UI thread below
# 50 % of a core and no stall over 100 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
which="${2:-both}"

cmake --preset release > /dev/null
cmake --build --preset release --target ostrel-record ferrun_ds scope_cpu ostrel_uir > /dev/null

bin="$PWD/build/release/bin"
scratch=$(mktemp -d "$PWD/build/release/soak-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
status=0

if [ "$which" = both ] || [ "$which" = record ]; then
  echo "=== ostrel-record, ${seconds} s, every channel recorded"
  cp crates/full-rate.json "$scratch/ferrun-u3.json"
  channels=$(for m in 0 1 2 3 4 5 6 7; do printf 'm%dc0,m%dc1,' "$m" "$m"; done)
  ( cd "$scratch" && OSTREL_RUNTIME_DIR="$scratch/run" \
      "$bin/ostrel-record" -u3 -d "$seconds" -r "${channels%,}" -o out 2> err.txt ) &
  pid=$!
  # CPU of the recorder and the server it started, from /proc, at the end.
  tck=$(getconf CLK_TCK)
  cpu() { awk -v t="$tck" '{print ($14 + $15) / t}' "/proc/$1/stat" 2> /dev/null || echo 0; }
  sleep 3
  rec=$(pgrep -n -f "$bin/ostrel-record" || true)
  srv=$(pgrep -n -f "$bin/ferrun_ds -p3 -u3" || pgrep -n -x ferrun_ds || true)
  t0=$(date +%s.%N); r0=$(cpu "$rec"); s0=$(cpu "$srv")
  sleep $((seconds - 6))
  t1=$(date +%s.%N); r1=$(cpu "$rec"); s1=$(cpu "$srv")
  wait "$pid" || status=$?
  grep -v $'\r' "$scratch/err.txt" | grep -E "lost|recorded|writing|after" || true
  size=$(stat -c %s "$scratch"/out/*.bin 2> /dev/null || echo 0)
  awk -v r0="$r0" -v r1="$r1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" \
      -v size="$size" -v secs="$seconds" 'BEGIN {
    w = t1 - t0
    printf "ostrel-record: %.1f %% of one core; ferrun_ds: %.1f %%; file %.2f GB, %.1f MB/s over the run\n",
      100 * (r1 - r0) / w, 100 * (s1 - s0) / w, size / 1e9, size / secs / 1e6 }'
  rm -rf "$scratch/out"
fi

if [ "$which" = both ] || [ "$which" = app ]; then
  echo "=== the application, ${seconds} s, scope and spectrum open, every channel recorded"
  ( cd "$scratch" && QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24' \
      "$bin/scope_cpu" --soak "$seconds" ) || status=$?
fi
exit $status
