#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, only when some are missing.
# Safe to run again: it does nothing when everything is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config lld
  # the file-by-file check: its driver, clang++ (parses faster; g++ is used without it) and
  # clang-scan-deps (lists the sources' headers faster)
  python3 clang clang-tools
  # Qt 6: widgets, multimedia, svg and the build tools
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qt6-tools-dev-tools
  libgl-dev
  # FFmpeg libraries (libavcodec carries libx264 on Debian)
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  ffmpeg
  # data formats and text
  nlohmann-json3-dev libplist-dev libicu-dev
  # offline street maps (MBTiles files are SQLite databases)
  libsqlite3-dev
  # the cars' encrypted camera files (AES, MD5) and the desktop's secret service for the account token
  libssl-dev libsecret-1-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fonts and icons the overlays and UI use, and a virtual display for window tests
  fonts-inter fonts-jetbrains-mono breeze-icon-theme xvfb
  # checking the Debian package: its files, its metainfo and its menu entry
  lintian appstream desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
