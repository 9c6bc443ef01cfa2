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
# Simulated drives 2 and 5 behind a serial line for the COM-port test, when the Linux build is there
# (scripts/test.sh makes it): its simdrive_slcan serves a pseudo-terminal that the prefix shows as COM9.
# TK_WINE_COM_TEST=0 leaves it out.
LINUX_BUILD_DIR=${LINUX_BUILD_DIR:-build}
if [ "${TK_WINE_COM_TEST:-1}" = 0 ]; then
  echo "TK_WINE_COM_TEST=0: the COM-port test is skipped"
elif [ -x "$LINUX_BUILD_DIR/bin/simdrive_slcan" ]; then
  peer_out=$(mktemp)
  "$LINUX_BUILD_DIR/bin/simdrive_slcan" 2,5 >"$peer_out" 2>&1 &
  peer_pid=$!
  trap 'kill "$peer_pid" 2>/dev/null; wait "$peer_pid" 2>/dev/null; rm -f "$peer_out"' EXIT
  for _ in $(seq 100); do
    [ -s "$peer_out" ] && break
    sleep 0.1
  done
  tty=$(head -n1 "$peer_out")
  if [ -c "$tty" ]; then
    ln -sfn "$tty" "$BUILD_DIR/wineprefix/dosdevices/com9"
    export TK_TEST_COM_PORT=COM9
  else
    echo "simdrive_slcan gave no tty ($tty): the COM-port test is skipped"
  fi
else
  echo "No $LINUX_BUILD_DIR/bin/simdrive_slcan (run scripts/test.sh first): the COM-port test is skipped"
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" "$@"
