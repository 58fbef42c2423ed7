#!/usr/bin/env bash
# The whole application's CPU share of one core with the oscilloscope open on
# four channels and the live display running, on the simulated default
# crate, under a virtual display: builds tools/scope_cpu (release preset) and
# runs it under xvfb-run. Argument: the seconds to measure (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
if ! command -v xvfb-run > /dev/null; then
  echo "xvfb-run is missing: sudo apt-get install xvfb" >&2
  exit 1
fi
cmake --preset release > /dev/null
cmake --build --preset release --target scope_cpu
# The panels are drawn on a real (virtual) X display, not offscreen.
QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24' \
  build/release/bin/scope_cpu "$seconds"
