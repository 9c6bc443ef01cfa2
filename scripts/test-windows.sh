#!/usr/bin/env bash
# Cross-builds the libraries that need no Qt for Windows (mingw-w64) with their tests, and runs the tests
# under wine64 in a prefix of their own inside the build tree (build-win/, or $BUILD_DIR).
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --windows
BUILD_DIR=${BUILD_DIR:-build-win}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE="$BUILD_TYPE" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
# The first start creates the prefix (about 10 s); doing it once here keeps it out of the tests' time.
if [ ! -f "$BUILD_DIR/wineprefix/system.reg" ]; then
  echo "Creating the wine prefix in $BUILD_DIR/wineprefix"
  "$BUILD_DIR/wine-run.sh" wineboot --init >/dev/null 2>&1
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" "$@"
