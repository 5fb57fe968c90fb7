#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTRELLE_BUILD_DIR:-$top/build}

"$top/scripts/setup.sh"
# The test build: ostrelle-test and the test overrides (never in the app scripts/run.sh builds).
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRELLE_TEST_OVERRIDES=ON "$@"
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Format and lint of what this branch changed (clang-tidy over every file takes ten minutes:
# scripts/check.sh --all runs that).
checks=0
OSTRELLE_BUILD_DIR=$build "$top/scripts/check.sh" || checks=$?
tests=0
(cd "$build" && ctest --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}") || tests=$?
# Every fuzz target over its seeds and a short mutation run (its own clang build in build-fuzz/): a crash,
# sanitizer report, leak or hang fails the command.
fuzz=0
"$top/scripts/fuzz.sh" smoke || fuzz=$?
((tests == 0)) || exit $tests
((fuzz == 0)) || exit $fuzz
exit $checks
