#!/usr/bin/env bash
# Builds what is missing of the application and starts it with simulated headsets. Arguments are
# passed on to ostrelle (--help lists them).
#
# This is the application a user runs: built without tests, test overrides or benchmarks, in a folder
# of its own (build-app/, or OSTRELLE_APP_BUILD_DIR), apart from the test build of scripts/test.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTRELLE_APP_BUILD_DIR:-$top/build-app}
source "$top/scripts/require-node.sh"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "ostrelle: no display; start it in a graphical session, or without one as: xvfb-run -a $0" >&2
  exit 1
fi
require_node ostrelle
if [[ ! -d "$top/ui/node_modules" ]]; then
  echo "ostrelle: the page's npm packages are not installed (ui/node_modules); run ./scripts/setup.sh first" >&2
  exit 1
fi

cache=$build/CMakeCache.txt
if [[ ! -f "$cache" ]]; then
  echo "ostrelle: configuring the application in $build; its first build takes several minutes"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSTRELLE_BUILD_TESTS=OFF -DOSTRELLE_TEST_OVERRIDES=OFF -DOSTRELLE_BUILD_BENCHMARKS=OFF
elif ! grep -qiE '^OSTRELLE_BUILD_TESTS:[A-Z]+=(OFF|0|FALSE|NO|N)$' "$cache" ||
  ! grep -qiE '^OSTRELLE_TEST_OVERRIDES:[A-Z]+=(OFF|0|FALSE|NO|N)$' "$cache"; then
  echo "ostrelle: $build holds a build with tests, and the application is built without them; give OSTRELLE_APP_BUILD_DIR a folder of its own (default build-app/)" >&2
  exit 1
fi
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target ostrelle

# Simulated headsets unless the caller chose otherwise, and LSL outlets kept on this machine unless
# the caller has LSL settings of their own.
export OSTRELLE_BLUETOOTH=${OSTRELLE_BLUETOOTH:-sim}
export LSLAPICFG=${LSLAPICFG:-$top/config/lsl_api_machine.cfg}
exec "$build/shell/ostrelle" "$@"
