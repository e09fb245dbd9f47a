#!/usr/bin/env bash
# Sets up, builds and runs every test. Ends with CTest's summary line.
#  1. The normal tree (BUILD_DIR, g++): unit, GL, end-to-end and soak tests.
#  2. The sanitizer tree (ASAN_BUILD_DIR, clang with AddressSanitizer, UndefinedBehaviorSanitizer
#     and LeakSanitizer, plus the libFuzzer targets): the whole suite again, end-to-end included,
#     and every fuzz target for QUENLOR_FUZZ_SECONDS (default 60) as tests labelled "fuzz".
# On two cores the run is bound by the processor throughout. The soaks (the longest tests, and the
# only ones without a deadline of their own) start as soon as the normal tree is built and run at
# the lowest priority for the whole run: they take whatever the rest leaves, such as the time the
# end-to-end suites spend waiting for a window. Everything else runs at normal priority, the
# sanitizer build a little below the normal tree's timed tests. Each part's results are printed
# when it is complete; a failure ends the script there, so the last line is always the summary of
# the run that decided the outcome.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
JOBS=$(nproc)

# Each soak renders 20,000 frames (the desktop one at least 260 s with its 13 ms pacing; the headset
# one on a simulated device with quarter-density eye textures, about 27 ms a frame on llvmpipe).
# Line tables only (-g1): backtraces keep their files and lines, and the cold build is faster.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DQUENLOR_SOAK_FRAMES="${QUENLOR_SOAK_FRAMES:-20000}" \
  -DQUENLOR_SOAK_HEADSET_FRAMES="${QUENLOR_SOAK_HEADSET_FRAMES:-20000}" >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"
# Two CTest runs share the tree: the test lists are made once, before either starts, so that they
# never write the same list at once. All three soaks at once: alone, one cannot fill two cores.
(cd "$BUILD_DIR" && ctest -N >/dev/null)
(cd "$BUILD_DIR" && nice -n 19 ctest --output-on-failure -j3 -L soak) >"$BUILD_DIR/soak.log" 2>&1 &
soak_tests=$!
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$JOBS" --timeout 1500 -LE soak) >"$BUILD_DIR/ctest.log" 2>&1 &
normal_tests=$!

CC=clang CXX=clang++ cmake -S . -B "$ASAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLOR_SANITIZE=ON -DQUENLOR_FUZZ=ON -DQUENLOR_BENCH=OFF \
  -DQUENLOR_FUZZ_SECONDS="${QUENLOR_FUZZ_SECONDS:-60}" >/dev/null
# Below the normal tree's tests, so that those running beside the build keep their timing.
nice -n 5 cmake --build "$ASAN_BUILD_DIR" -j"$JOBS"

normal_status=0
wait "$normal_tests" || normal_status=$?
cat "$BUILD_DIR/ctest.log"
if [ "$normal_status" -ne 0 ]; then
  kill "$soak_tests" 2>/dev/null || true
  exit "$normal_status"
fi

# Every finding stops its test with a report; leaks in the GL driver and X libraries are known
# and suppressed by library name only.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
# LeakSanitizer can only name a library that is still mapped at exit, and the GL driver is unloaded
# when the last context goes: keep the driver's libraries loaded so that the suppressions match.
export LD_PRELOAD=$(bash tests/sanitizers/gl-driver-libs.sh)
asan_status=0
(cd "$ASAN_BUILD_DIR" && ctest --output-on-failure -j"$JOBS" --timeout 1500) >"$ASAN_BUILD_DIR/ctest.log" 2>&1 ||
  asan_status=$?

soak_status=0
wait "$soak_tests" || soak_status=$?
cat "$BUILD_DIR/soak.log"
[ "$soak_status" -eq 0 ] || exit "$soak_status"
cat "$ASAN_BUILD_DIR/ctest.log"
exit "$asan_status"
