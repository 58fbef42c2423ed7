#!/usr/bin/env bash
# Builds Ostrel (release preset) and starts it on the simulated crate.
# Arguments are passed to ostrel (for example -u1).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"

app=build/release/bin/ostrel
if [ ! -x "$app" ]; then
  echo "The application is not built yet in this version of the tree." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Start Ostrel under a virtual display instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $app" >&2
  exit 1
fi
# The settings file is written to the working folder, as the data server's
# crate description is read from it.
exec "$app" "$@"
