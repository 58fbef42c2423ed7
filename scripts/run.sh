#!/usr/bin/env bash
# Builds Ostrel (release preset) and starts it on the simulated crate.
# Arguments are passed to ostrel (for example -u1).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
# Only what running needs: ostrel with what it loads and starts (libtvk,
# Ostrel.uir, ferrun_ds). scripts/test.sh builds the rest.
cmake --build --preset release -j "$(nproc)" --target ostrel

app=build/release/bin/ostrel
if [ ! -x "$app" ]; then
  echo "The application is not built yet in this version of the tree." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are not set). Start Ostrel under a" >&2
  echo "virtual display instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' bash $PWD/scripts/run.sh" >&2
  exit 1
fi
# Ostrel reads and writes its settings file in the working folder (here the
# top of the tree), where the data server also looks for ferrun-u<N>.json.
# Closing the window, Ctrl+C or SIGTERM ends it and saves the settings.
exec "$app" "$@"
