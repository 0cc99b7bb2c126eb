#!/usr/bin/env bash
# Installs what is missing, builds without debug information, runs every fuzz target for a bounded
# time, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# Fuzz targets for the parsers of outside input, 20 s each (TAVENOR_FUZZ_SECONDS to change).
"$root/scripts/fuzz.sh" "${TAVENOR_FUZZ_SECONDS:-20}"
build=${TAVENOR_BUILD_DIR:-$root/build}
cd "$build"
# Twice as many tests as cores, and at least eight: the window tests spend most of their time
# waiting on the program's timers and animations, not on the processor (on two cores eight at once
# took 351 s where four took 413 s).
parallel=$(($(nproc) * 2))
if [ "$parallel" -lt 8 ]; then
  parallel=8
fi
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$parallel" --timeout 900
