#!/usr/bin/env bash
# Builds Ostrel and runs the test suite.
# Usage: scripts/test.sh [preset [ctest arguments...]]
#   preset: release (default), core (the computing core alone, without Qt),
#   debug, asan (AddressSanitizer + UndefinedBehaviorSanitizer) or tsan
#   (ThreadSanitizer). Further arguments go to ctest, for example
#   `scripts/test.sh tsan -L '^(acq|output)$'` runs the acquisition and
#   output tests alone.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true

bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
# Panel tests need no display.
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$(nproc)" "$@"
