#!/usr/bin/env bash
# The suite leaves the machine as it found it: no shared-memory names, no
# data-server runtime files, no test folders and no X displays in /tmp that
# were not there before it ran. `snapshot FILE` records what is there; `check FILE` fails
# and names every entry that appeared since.
set -euo pipefail
mode="$1"
file="$2"

runtime_dir="/tmp/ostrel-$(id -u)"
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "${XDG_RUNTIME_DIR:0:1}" = / ]; then
  runtime_dir="$XDG_RUNTIME_DIR/ostrel"
fi

list() {
  find /dev/shm -mindepth 1 -maxdepth 1 2>/dev/null || true
  find "$runtime_dir" -mindepth 1 -maxdepth 1 2>/dev/null || true
  find /tmp -mindepth 1 -maxdepth 1 -name 'ostrel*' ! -path "$runtime_dir" 2>/dev/null || true
  # The X displays the window-manager tests start (lock file and socket).
  find /tmp -mindepth 1 -maxdepth 1 -name '.X*-lock' 2>/dev/null || true
  find /tmp/.X11-unix -mindepth 1 -maxdepth 1 2>/dev/null || true
}

case "$mode" in
  snapshot)
    list | sort > "$file"
    ;;
  check)
    [ -f "$file" ] || { echo "no snapshot at $file"; exit 1; }
    new=$(list | sort | comm -13 "$file" - || true)
    rm -f "$file"
    if [ -n "$new" ]; then
      echo "the test suite left these behind:"
      echo "$new"
      exit 1
    fi
    echo "nothing left behind"
    ;;
  *)
    echo "usage: leftovers.sh snapshot|check FILE" >&2
    exit 2
    ;;
esac
