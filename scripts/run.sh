#!/usr/bin/env bash
# Builds what is missing of the application and starts it with simulated headsets. Arguments are
# passed on to ostrelle (--help lists them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTRELLE_BUILD_DIR:-$top/build}

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "ostrelle: no display; start it in a graphical session, or without one as: xvfb-run -a $0" >&2
  exit 1
fi

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --parallel "$(nproc)" --target ostrelle

# Simulated headsets unless the caller chose otherwise, and LSL outlets kept on this machine unless
# the caller has LSL settings of their own.
export OSTRELLE_BLUETOOTH=${OSTRELLE_BLUETOOTH:-sim}
export LSLAPICFG=${LSLAPICFG:-$top/config/lsl_api_machine.cfg}
exec "$build/shell/ostrelle" "$@"
