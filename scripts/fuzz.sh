#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ (or $FUZZ_BUILD_DIR) and runs them.
#   scripts/fuzz.sh --regress [target...]    every target once over its corpus (tests/fuzz/corpus/<name>);
#                                            fails on the first input that crashes, leaks or hangs
#   scripts/fuzz.sh <seconds> [target...]    fuzzes each target for that long; new inputs go to
#                                            build-fuzz/corpus/<name>, crashes to build-fuzz/artifacts/
# Targets: eds slcan value mes sdolist customlist (default: all); FUZZ_JOBS sets the build jobs. Needs clang and its runtime
# (scripts/install-deps.sh --fuzz). A crash found is fixed with a test in the normal suite, and its
# input is copied into tests/fuzz/corpus/<name>/ so the regression run keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
ALL=(eds slcan value mes sdolist customlist)

usage() { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
[ $# -ge 1 ] || usage
MODE=$1
shift
if [ "$MODE" != "--regress" ] && ! [[ "$MODE" =~ ^[0-9]+$ ]]; then usage; fi
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL[@]}")

CC=${FUZZ_CC:-clang} CXX=${FUZZ_CXX:-clang++} cmake -S . -B "$BUILD_DIR" -DTK_FUZZ=ON \
  -DTK_BUILD_TESTS=OFF -DTK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Tools that run during the build (the EDS generator) are instrumented too; their exit-time leaks are
# not what the fuzzers look for.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD_DIR" --target tk_fuzz_targets -j"${FUZZ_JOBS:-$(nproc)}"

export TK_LOG_DIR="$ROOT/$BUILD_DIR/fuzzlog"
# A failed allocation returns null, as it does in the program (Qt then throws std::bad_alloc), instead
# of ending the run inside the sanitizer.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1}
# Qt's own allocations it keeps to the end of the process are not ours to report.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/fuzz/lsan.supp}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$BUILD_DIR/corpus" "$BUILD_DIR/artifacts" "$TK_LOG_DIR"

status=0
for t in "${TARGETS[@]}"; do
  bin="$BUILD_DIR/bin/fuzz_$t"
  seeds="tests/fuzz/corpus/$t"
  [ -x "$bin" ] || { echo "no fuzz target $t" >&2; exit 2; }
  opts=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 "-artifact_prefix=$BUILD_DIR/artifacts/$t-")
  [ -f "tests/fuzz/$t.dict" ] && opts+=("-dict=tests/fuzz/$t.dict")
  if [ "$MODE" = "--regress" ]; then
    echo "== $t: every input of $seeds"
    log="$BUILD_DIR/regress-$t.log"
    if "$bin" "${opts[@]}" -runs=0 "$seeds" > "$log" 2>&1; then rc=0; else rc=$?; fi
    grep -E "INITED|DONE|ERROR|SUMMARY|Test unit written" "$log" || true
    if [ $rc -ne 0 ]; then
      tail -n 60 "$log" >&2
      echo "== $t: FAILED" >&2
      status=1
    fi
  else
    echo "== $t: fuzzing for $MODE s"
    mkdir -p "$BUILD_DIR/corpus/$t"
    if ! "$bin" "${opts[@]}" -max_total_time="$MODE" -print_final_stats=1 "$BUILD_DIR/corpus/$t" "$seeds" \
      > "$BUILD_DIR/fuzz-$t.log" 2>&1; then
      echo "== $t: FAILED (see $BUILD_DIR/fuzz-$t.log and $BUILD_DIR/artifacts/)" >&2
      status=1
    fi
    grep -E "^#[0-9]+.*(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss|ERROR|SUMMARY" \
      "$BUILD_DIR/fuzz-$t.log" || true
  fi
done
exit $status
