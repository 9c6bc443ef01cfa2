#!/usr/bin/env bash
# scripts/run.sh in a tree of its own whose install, build and program only leave a note: without a display
# it stops with its message before the install or the build; with a display or a Qt platform named in
# QT_QPA_PLATFORM (offscreen, xvfb) it installs, builds and starts the program with its arguments.
# Usage: test_run.sh <path of scripts/run.sh>
set -u
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/build/bin"
cp "$script" "$tree/scripts/run.sh"
for step in install-deps build; do
  printf '#!/bin/sh\necho %s >> "$(dirname "$0")/../steps"\n' "$step" > "$tree/scripts/$step.sh"
done
printf '#!/bin/sh\necho "program $*" >> "$(dirname "$0")/../../steps"\n' > "$tree/build/bin/mondrex_veltrona_v1"
chmod +x "$tree/scripts/"*.sh "$tree/build/bin/mondrex_veltrona_v1"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run <expected exit code> <expected steps, one a line> <environment assignments...>
run() {
  local want_code=$1 want_steps=$2
  shift 2
  rm -f "$tree/steps"
  local out code
  out=$(env -i PATH="$PATH" HOME="$tree" "$@" bash "$tree/scripts/run.sh" --flag 2>&1)
  code=$?
  local steps=""
  [ -f "$tree/steps" ] && steps=$(cat "$tree/steps")
  [ "$code" = "$want_code" ] || fail "[$*] exit code $code, expected $want_code; output: $out"
  [ "$steps" = "$want_steps" ] || fail "[$*] steps '$steps', expected '$want_steps'"
  if [ "$want_code" = 1 ]; then
    case "$out" in
      "No display found. Run it under a virtual X server instead:"*) ;;
      *) fail "[$*] output: $out" ;;
    esac
  fi
}

started=$'install-deps\nbuild\nprogram --flag'
run 1 ""
run 1 "" DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=
run 0 "$started" QT_QPA_PLATFORM=offscreen
run 0 "$started" QT_QPA_PLATFORM=xcb DISPLAY=:99
run 0 "$started" DISPLAY=:0
run 0 "$started" WAYLAND_DISPLAY=wayland-0

[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
