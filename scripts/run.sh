#!/usr/bin/env bash
# Installs what is missing, builds the program and the local backend (not the tests and benchmarks),
# starts the backend on 127.0.0.1 and then the application.
# Without a display the application runs on a virtual one (Xvfb). TAVENOR_SKIP_SETUP=1 runs what is
# built as it is; TAVENOR_BACKEND_PORT picks the backend's port.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVENOR_BUILD_DIR:-$root/build}
if [ "${TAVENOR_SKIP_SETUP:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" tavenor tavenor-backend
  # Links com.tavenor.app://... open this build; a second start hands its link to the running one.
  "$root/scripts/register-url-handler.sh" "$build/host/tavenor"
fi

port=${TAVENOR_BACKEND_PORT:-54321}
export TAVENOR_BACKEND_URL=${TAVENOR_BACKEND_URL:-http://127.0.0.1:$port}
"$build/backend/tavenor-backend" --port "$port" &
backend_pid=$!
trap 'kill $backend_pid 2>/dev/null || true' EXIT
# The application's version check asks the backend at once; give it a moment to listen.
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/host/tavenor" "$@"
else
  "$build/host/tavenor" "$@"
fi
