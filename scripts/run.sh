#!/usr/bin/env bash
# Installs what is missing, builds, and opens the application on a TeslaCam library: the sample
# library (written when absent), or the folder given as the first argument.
# The application runs with settings of its own under build/run-config (XDG_CONFIG_HOME), so the
# user's own settings are never read or changed; the library is imported into those settings
# first, the way the Import button would, by the vp-library helper.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/configure.sh app
cmake --build build -j "$(nproc)"
if [ $# -ge 1 ]; then
  library="$1"
else
  if [ ! -d sample-library/TeslaCam ]; then
    ./build/vp-sample sample-library --events 3 --minutes 2 --seconds 20 --size 640x480 --fps 24
  fi
  library=sample-library
fi
export XDG_CONFIG_HOME="$PWD/build/run-config"
settings="$XDG_CONFIG_HOME/Vantorel Pro/UserDefaults.json"
mkdir -p "$(dirname "$settings")"
./build/vp-library import "$settings" "$library"
exec ./build/vantorel-pro
