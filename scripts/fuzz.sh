#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer with ASan + UBSan.
# Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   TARGET: settings, coeff, description, server_request, dump or wav
#   (fuzz/<TARGET>_fuzz.cpp). Builds the `fuzz` preset (clang, build/fuzz/),
#   starts from the seed corpus fuzz/corpus/TARGET/ and keeps what it finds in
#   build/fuzz/corpus/TARGET/; a crash, leak or hang is written to
#   build/fuzz/findings/TARGET/ (copy it into fuzz/corpus/TARGET/ once fixed,
#   so that the normal suite replays it).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target="$1"
seconds="$2"
shift 2
if [ ! -f "fuzz/${target}_fuzz.cpp" ]; then
  echo "no fuzz target '$target' (see fuzz/*_fuzz.cpp)" >&2
  exit 2
fi

bash scripts/install-deps.sh
if ! dpkg-query -W -f='${Status}' clang libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
    clang libclang-rt-14-dev
fi
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "fuzz_${target}"

work="build/fuzz/corpus/$target"
findings="build/fuzz/findings/$target"
mkdir -p "$work" "$findings"
# The fuzzed code may write temporary files; keep them out of the tree.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
"build/fuzz/bin/fuzz_${target}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$work" "fuzz/corpus/$target"
