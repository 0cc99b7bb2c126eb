#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with the address and undefined-behaviour sanitizers and runs each
# from its seed corpus for a bounded time. Fails on any finding; a finding's input is saved in the
# build folder's findings/ as crash-<target>-<hash> (run the target on that file to reproduce it).
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     default 20 s, every target
#   TAVENOR_FUZZ_SEED=N scripts/fuzz.sh ...              repeat a run's mutations
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
build=${TAVENOR_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${TAVENOR_FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --parallel "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

findings="$build/findings"
mkdir -p "$findings"
rm -f "$findings"/*.log
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TZ=${TZ:-Africa/Addis_Ababa}

run_one() {
  local target=$1
  local seed_args=()
  if [ -n "${TAVENOR_FUZZ_SEED:-}" ]; then
    seed_args=(--seed "$TAVENOR_FUZZ_SEED")
  fi
  if "$build/fuzz_$target" --seconds "$seconds" --out "$findings" "${seed_args[@]}" \
      "$root/fuzz/corpus/$target" >"$findings/$target.log" 2>&1; then
    tail -n 1 "$findings/$target.log"
  else
    echo "FINDING in $target:"
    tail -n 40 "$findings/$target.log"
    return 1
  fi
}
export -f run_one
export build seconds findings root

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1
failed=0
for target in "${targets[@]}"; do
  grep -q "no finding" "$findings/$target.log" 2>/dev/null || failed=$((failed + 1))
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
exit $status
