#!/usr/bin/env bash
# Installs what is missing, builds, starts the local backend on 127.0.0.1 and then the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${TAVENOR_BUILD_DIR:-$root/build}
# Links com.tavenor.app://... open this build; a second start hands its link to the running one.
"$root/scripts/register-url-handler.sh" "$build/host/tavenor"

"$build/backend/tavenor-backend" &
backend_pid=$!
trap 'kill $backend_pid 2>/dev/null || true' EXIT

"$build/host/tavenor" "$@"
