#!/usr/bin/env bash
# Installs every Debian package Ostrel needs to build, test and run, and the
# lab page's npm packages (web/lab: its MQTT client, and the driver of its
# test in headless Chromium).
# Idempotent: does nothing when all packages are already present.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config
  libhdf5-dev hdf5-tools python3-h5py
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools libgl-dev libqt6opengl6-dev
  libfftw3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox x11-utils xdotool
  ccache mold libsamplerate0-dev
  libmosquitto-dev mosquitto mosquitto-clients
  chromium
)
# Node.js and npm from Debian, unless the machine has its own.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The lab page's packages, as its lock file gives them.
lab="$root/web/lab"
if [ ! -f "$lab/node_modules/.package-lock.json" ] ||
   [ "$lab/package-lock.json" -nt "$lab/node_modules/.package-lock.json" ]; then
  echo "Installing the lab page's npm packages in $lab/node_modules"
  npm ci --prefix "$lab" --no-audit --no-fund
fi
