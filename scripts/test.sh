#!/usr/bin/env bash
# Builds Ostrel (release preset) and runs the whole test suite.
# Usage: scripts/test.sh [preset]   (release, core, debug, asan or tsan;
# core: the computing core alone, without Qt)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"

bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
# Panel tests need no display.
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$(nproc)"
