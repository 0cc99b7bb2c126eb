#!/bin/sh
# Runs realtime_check.cjs with the client library installed from package-lock.json into a folder of
# the build (never into the source tree). Exits 77 (skipped) only when Node.js or npm is missing or
# the npm registry cannot be reached; every other failure fails.
#   run.sh <tavenor-backend program> <install folder>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
backend=$1
folder=$2
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIPPED: Node.js and npm are not installed; the recorded frames of the library are still checked by backend_client_tests"
  exit 77
fi
mkdir -p "$folder"
cp "$here/package.json" "$here/package-lock.json" "$folder/"
if ! cmp -s "$here/package-lock.json" "$folder/node_modules/.package-lock.json.installed" 2>/dev/null; then
  if ! (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error); then
    if ! (cd "$folder" && npm ping >/dev/null 2>&1); then
      echo "SKIPPED: the npm registry cannot be reached; the recorded frames of the library are still checked by backend_client_tests"
      exit 77
    fi
    echo "FAILED: npm ci could not install the locked packages"
    exit 1
  fi
  cp "$here/package-lock.json" "$folder/node_modules/.package-lock.json.installed"
fi
NODE_PATH="$folder/node_modules" exec node "$here/realtime_check.cjs" "$backend"
