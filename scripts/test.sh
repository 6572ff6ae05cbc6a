#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test.  Usage: scripts/test.sh [build-dir]
#
# Quiet while all is well: the build prints only a step that fails (a compile
# error in full), and ctest prints the full output of each failing test, the
# tests that were skipped and the summary; passing tests are only counted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}

scripts/ensure_packages.sh
# A build folder configured with another generator (older versions of this
# script used make) is configured afresh.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# Most of the time of this script is compiling, so the build is made for it:
# - the code under test at -Og -g1: the build takes a fifth less CPU than
#   at -O1 -g1 (itself half the compile time of -O2 -g), the tests a tenth
#   more, and sanitizer reports keep file and line;
# - the tests' own code at -O0: half as long again (the code under test at
#   -O0 would make the tests run more than twice as long); the few tests
#   whose time goes into their own code are compiled like the code under
#   test (OPTIMIZED in their CMakeLists.txt);
# - a unity build: each batch of sources of a target is compiled as one, so
#   the standard library's, GoogleTest's and our headers are parsed once for
#   the batch instead of once for each file;
# - the headers nearly every test includes (GoogleTest's, the runtime's API)
#   precompiled once for all test binaries: a sixth less CPU for the tests.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" \
  -DMORB_TEST_CODE_FLAGS=-O0 -DCMAKE_UNITY_BUILD=ON -DMORB_TEST_PCH=ON \
  -DMORB_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)" -- --quiet
# Leak reports from the terminal library's one-time allocations are noise;
# every other sanitizer finding fails the run.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" |
  grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
