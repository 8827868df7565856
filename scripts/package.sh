#!/usr/bin/env bash
# Builds the Debian package vantorel-pro_VERSION_amd64.deb from a release build with CPack (the
# install rules of cmake/Packaging.cmake), and prints its path.
#
#   scripts/package.sh             uses the shared build folder (configured for the application
#                                  first when it is not configured yet), as CI does
#
# Environment: VP_BUILD_DIR (default build). The build type must be a release one (Release,
# RelWithDebInfo or MinSizeRel); the package's programs are stripped.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VP_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash scripts/install-deps.sh
  bash scripts/configure.sh app
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$type" in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "package.sh: $build is a '$type' build; the package is made from a release build" >&2; exit 2 ;;
esac
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package.sh: $build has no packaging rules (a checking-only or tools-less build?)" >&2
  exit 2
fi
cmake --build "$build" -j "${VP_PACKAGE_JOBS:-$(nproc)}" --target vantorel-pro desktop-files \
  vp-export vp-inspect vp-reel vp-edit vp-library vp-maptiles
out="$build/package"
rm -rf "$out/_CPack_Packages"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 || { cat "$out.log" >&2; exit 1; }
deb=$(ls -t "$out"/vantorel-pro_*_amd64.deb | head -n 1)
echo "$deb"
