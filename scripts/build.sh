#!/usr/bin/env bash
# Configures the build in build/ (or $TAVENOR_BUILD_DIR) and builds the given targets, or everything
# without any. The run and the test commands share this folder and these flags, so neither undoes
# the other's work. TAVENOR_DEBUG_INFO=ON adds debug information, which makes the build much dearer.
#
#   scripts/build.sh [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVENOR_BUILD_DIR:-$root/build}
# Paths relative to the checkout, so another clone on this machine reuses the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVENOR_DEBUG_INFO="${TAVENOR_DEBUG_INFO:-OFF}" -DTAVENOR_UNITY_BUILD="${TAVENOR_UNITY_BUILD:-ON}" >/dev/null
targets=()
if [ $# -gt 0 ]; then
  targets=(--target "$@")
fi
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
