#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TAVENOR_BUILD_DIR). TAVENOR_DEBUG_INFO=OFF
# leaves out debug information, which makes the build much cheaper.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVENOR_BUILD_DIR:-$root/build}
# Paths relative to the checkout, so another clone on this machine reuses the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVENOR_DEBUG_INFO="${TAVENOR_DEBUG_INFO:-ON}" -DTAVENOR_UNITY_BUILD="${TAVENOR_UNITY_BUILD:-ON}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
