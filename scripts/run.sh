#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on simulated drives.
# VELTRONA_BUS may be set beforehand to choose another bus (see README).
set -euo pipefail
cd "$(dirname "$0")/.."
# Without a display the program cannot show its window: say so before installing or building anything.
# QT_QPA_PLATFORM (offscreen, xcb under xvfb, ...) names a platform of its own and needs no display here.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Run it under a virtual X server instead:"
  echo "  xvfb-run -a -s '-screen 0 1920x1080x24' scripts/run.sh"
  exit 1
fi
scripts/install-deps.sh
# Only the program and what it loads (its libraries and translation), not the tests and benchmarks.
BUILD_TARGETS=mondrex_veltrona_v1 scripts/build.sh
export VELTRONA_BUS=${VELTRONA_BUS:-sim:1,2,3}
exec "${BUILD_DIR:-build}/bin/mondrex_veltrona_v1" "$@"
