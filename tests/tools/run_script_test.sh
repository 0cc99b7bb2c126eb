#!/usr/bin/env bash
# Starts the program the way the README does (scripts/run.sh, on a virtual display), checks the files
# the store created and that a second start hands its arguments over and exits 0.
set -uo pipefail
root=$1
build=$2
work=$(mktemp -d)
log=$work/run.log
pgid=
cleanup() {
  if [ -n "$pgid" ]; then kill -TERM -- "-$pgid" 2>/dev/null; sleep 1; kill -KILL -- "-$pgid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- log"; cat "$log"; exit 1; }

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
export TAVENOR_SKIP_SETUP=1 TAVENOR_BUILD_DIR=$build TAVENOR_SECURE_STORE=memory
# A session of its own (the instance's socket lives in its runtime folder), so two runs do not meet.
export XDG_RUNTIME_DIR=$work/runtime TAVENOR_BACKEND_PORT=$((20000 + RANDOM % 20000))
unset TAVENOR_INSTANCE_NAME
mkdir -m 700 "$XDG_RUNTIME_DIR"

setsid "$root/scripts/run.sh" >"$log" 2>&1 &
pgid=$!

wait_for() {
  for _ in $(seq 600); do
    grep -q "$1" "$log" && return 0
    kill -0 "$pgid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
wait_for "First frame (application)" || fail "no first frame"
wait_for "first page /login" || fail "the splash did not lead to the first page"
grep -q "✅ Dependencies initialized" "$log" || fail "dependencies not initialized"

store=$HOME/Documents/Tavenor
for file in tavenor.db tavenor_http_jobs.db; do
  [ -s "$store/$file" ] || fail "missing $store/$file"
done
migrations=$(sqlite3 "file:$store/tavenor.db?mode=ro" "SELECT COUNT(*) FROM MigrationVersions") || fail "store unreadable"
[ "$migrations" -gt 0 ] || fail "no migrations applied"
sqlite3 "file:$store/tavenor_http_jobs.db?mode=ro" "SELECT COUNT(*) FROM HttpJobs" >/dev/null || fail "no queue table"
[ -s "$XDG_CONFIG_HOME/Tavenor/Tavenor/app_settings.json" ] || fail "no settings document"

"$build/host/tavenor" --from-test second >"$work/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/second.log"; fail "second start exited $rc"; }
grep -q "Handed the arguments to the running instance" "$work/second.log" || fail "second start did not hand over"
wait_for "Arguments received from a later start: 2" || fail "the running instance got no arguments"
# The second start opened nothing of its own: one store, still readable.
[ "$(ls "$store" | grep -c '^tavenor.db$')" -eq 1 ] || fail "store files changed"
echo "PASS"
