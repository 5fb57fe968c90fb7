#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTRELLE_BUILD_DIR:-$top/build}

"$top/scripts/setup.sh"
# The test build: ostrelle-test and the test overrides (never in the app scripts/run.sh builds).
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRELLE_TEST_OVERRIDES=ON "$@"
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd "$build"
ctest --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
