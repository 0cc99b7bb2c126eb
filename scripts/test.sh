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
# Twice as many tests as cores: the window tests spend most of their time waiting on the program's
# timers and animations, not on the processor.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(($(nproc) * 2))" --timeout 900
