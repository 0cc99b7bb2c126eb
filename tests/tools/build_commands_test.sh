#!/usr/bin/env bash
# The README's run and test commands build into one folder with the same configuration, and the run
# command builds only the program and the local backend. Runs both scripts from a copy of scripts/
# with cmake, ctest and the program recorded instead of run.
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }

mkdir -p "$work/root" "$work/bin" "$work/build/host" "$work/build/backend" "$work/home"
cp -r "$root/scripts" "$work/root/scripts"
# Not what is checked here: packages are present, fuzzing has its own folder.
printf '#!/bin/sh\nexit 0\n' >"$work/root/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/root/scripts/fuzz.sh"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"$TAVENOR_COMMAND_LOG"\n' "$tool" >"$work/bin/$tool"
done
printf '#!/bin/sh\nexit 0\n' >"$work/build/host/tavenor"
# Listens on the port it is given, so the run command does not wait for it.
cat >"$work/build/backend/tavenor-backend" <<'BACKEND'
#!/usr/bin/env python3
import socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", int(sys.argv[2])))
server.listen()
time.sleep(30)
BACKEND
chmod +x "$work"/root/scripts/*.sh "$work"/bin/* "$work/build/host/tavenor" "$work/build/backend/tavenor-backend"

export PATH=$work/bin:$PATH HOME=$work/home XDG_DATA_HOME=$work/home/share DISPLAY=:0
export TAVENOR_BUILD_DIR=$work/build TAVENOR_BACKEND_PORT=$((20000 + RANDOM % 20000))
unset TAVENOR_SKIP_SETUP TAVENOR_DEBUG_INFO TAVENOR_UNITY_BUILD
TAVENOR_COMMAND_LOG=$work/run.log "$work/root/scripts/run.sh" >"$work/run-output.log" 2>&1 || fail "run.sh failed"
TAVENOR_COMMAND_LOG=$work/test.log "$work/root/scripts/test.sh" >"$work/test-output.log" 2>&1 || fail "test.sh failed"

configure() { grep -e "^cmake -S" "$1"; }
[ -n "$(configure "$work/run.log")" ] || fail "run.sh configured nothing"
[ "$(configure "$work/run.log")" = "$(configure "$work/test.log")" ] \
  || fail "run.sh and test.sh configure the build differently"
grep -q -- "-DTAVENOR_DEBUG_INFO=OFF" "$work/run.log" || fail "run.sh builds with debug information"
run_build=$(grep -e "^cmake --build" "$work/run.log")
case "$run_build" in
  *" --target tavenor tavenor-backend") ;;
  *) fail "run.sh builds more than the program and the backend: $run_build" ;;
esac
grep -q -e "^cmake --build $work/build --parallel [0-9]*$" "$work/test.log" || fail "test.sh does not build everything"
echo "PASS"
