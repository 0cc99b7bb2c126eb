#!/usr/bin/env bash
# What scripts/install-deps.sh asks apt for, with dpkg-query, apt-get and id recorded instead of run:
# on a fresh machine every package the tests need (Node.js and npm among them, for realtime_js);
# beside NodeSource's Node.js, which brings npm, not Debian's npm; nothing when all is there.
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A PATH of the fakes and of the few real tools the script uses, so the machine's own Node.js is not seen.
mkdir -p "$work/bin"
for tool in grep cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
printf '#!/bin/sh\n[ "$1" = install ] && shift && echo "$@" >>"$APT_LOG"\nexit 0\n' >"$work/bin/apt-get"
# Reports as installed the packages named in $INSTALLED.
cat >"$work/bin/dpkg-query" <<'QUERY'
#!/bin/sh
for p in $INSTALLED; do [ "$p" = "$3" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
QUERY
chmod +x "$work"/bin/*
bash=$(command -v bash)
packages=$(sed -n '/^packages=(/,/^)/p' "$root/scripts/install-deps.sh" | sed '1d;$d')

run() { # <label> <extra PATH folder or empty>
  : >"$work/apt.log"
  PATH=$work/bin${2:+:$2} APT_LOG=$work/apt.log "$bash" "$root/scripts/install-deps.sh" >"$work/$1.log" 2>&1 \
    || { cat "$work/$1.log"; fail "$1: install-deps.sh failed"; }
}
asked() { tr ' ' '\n' <"$work/apt.log" | grep -qx -- "$1"; }

INSTALLED= run fresh ""
for p in nodejs npm; do asked "$p" || fail "a fresh machine does not get $p: $(cat "$work/apt.log")"; done
for p in $packages; do asked "$p" || fail "a fresh machine does not get $p"; done

# NodeSource's nodejs package holds npm: node and npm are commands, Debian's npm is not installed.
mkdir -p "$work/node"
printf '#!/bin/sh\nexit 0\n' | tee "$work/node/node" >"$work/node/npm"
chmod +x "$work/node/node" "$work/node/npm"
INSTALLED="nodejs" run nodesource "$work/node"
if asked npm || asked nodejs; then fail "asks for Debian's Node.js or npm beside another: $(cat "$work/apt.log")"; fi

# Everything there: nothing installed.
INSTALLED="$packages" run complete "$work/node"
[ ! -s "$work/apt.log" ] || fail "installs on a complete machine: $(cat "$work/apt.log")"
echo "PASS"
