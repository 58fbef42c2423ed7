#!/usr/bin/env bash
# The suite leaves the machine as it found it: no shared-memory names, no
# data-server runtime files and nothing in the suite's own temporary folder
# (every test's TMPDIR) that were not there before it ran. The machine's /tmp
# is not looked at: other programs, another suite among them, use it.
# `snapshot FILE TMPDIR` makes TMPDIR and records what is there; `check FILE
# TMPDIR` fails and names every entry that appeared since.
set -euo pipefail
mode="$1"
file="$2"
tmpdir="${3:-}"
if [ -z "$tmpdir" ]; then
  echo "usage: leftovers.sh snapshot|check FILE TMPDIR" >&2
  exit 2
fi

runtime_dir="/tmp/ostrel-$(id -u)"
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "${XDG_RUNTIME_DIR:0:1}" = / ]; then
  runtime_dir="$XDG_RUNTIME_DIR/ostrel"
fi

list() {
  find /dev/shm -mindepth 1 -maxdepth 1 2>/dev/null || true
  find "$runtime_dir" -mindepth 1 -maxdepth 1 2>/dev/null || true
  find "$tmpdir" -mindepth 1 -maxdepth 1 2>/dev/null || true
}

case "$mode" in
  snapshot)
    mkdir -p "$tmpdir"
    # Qt's runtime folder when XDG_RUNTIME_DIR is unset ($TMPDIR/runtime-<user>,
    # mode 0700): made here, as it is kept in /tmp between runs of a program.
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
      mkdir -p -m 0700 "$tmpdir/runtime-$(id -un)"
    fi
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
    echo "usage: leftovers.sh snapshot|check FILE TMPDIR" >&2
    exit 2
    ;;
esac
