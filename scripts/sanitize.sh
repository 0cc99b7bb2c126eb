#!/usr/bin/env bash
# Builds test executables with the address and undefined-behaviour sanitizers (TAVENOR_SANITIZE) into
# build-asan/ and runs them. Fails on any finding; each area's output is in build-asan/sanitize/.
#
#   scripts/sanitize.sh [AREA...]     default: store lease read_model sync properties features auth notifications
#   TAVENOR_SANITIZE_JOBS=N           build jobs (default: every core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVENOR_SANITIZE_BUILD_DIR:-$root/build-asan}
jobs=${TAVENOR_SANITIZE_JOBS:-$(nproc)}
areas=("$@")
if [ ${#areas[@]} -eq 0 ]; then
  areas=(store lease read_model sync properties features auth notifications)
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVENOR_DEBUG_INFO=OFF \
    -DTAVENOR_SANITIZE=ON -DTAVENOR_BUILD_BENCH=OFF >/dev/null
fi
targets=()
for area in "${areas[@]}"; do
  targets+=("${area}_tests")
done
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen TZ=UTC
out="$build/sanitize"
mkdir -p "$out"
failed=()
for area in "${areas[@]}"; do
  if "$build/tests/${area}_tests" >"$out/$area.log" 2>&1; then
    echo "$area: $(grep -E '^\[  PASSED  \]' "$out/$area.log" | tail -n 1)"
  else
    echo "FINDING or failure in $area:"
    grep -E -A 30 'ERROR: (Address|Leak)Sanitizer|runtime error|\[  FAILED  \]' "$out/$area.log" | head -n 60
    failed+=("$area")
  fi
done
echo "sanitize: $((${#areas[@]} - ${#failed[@]})) passed, ${#failed[@]} failed ${failed[*]:-}"
[ ${#failed[@]} -eq 0 ]
