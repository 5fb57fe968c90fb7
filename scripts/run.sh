#!/usr/bin/env bash
# Builds and starts the application.
set -euo pipefail
echo "The Ostrelle desktop application is not built yet: only the device SDK and its tests exist." >&2
echo "Run ./scripts/test.sh to build the SDK and run its tests." >&2
exit 1
