#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tavenor needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-websockets-dev qt6-svg-dev
  qcoro-qt6-dev
  libsqlite3-dev sqlite3
  nlohmann-json3-dev
  libxlsxwriter-dev libzip-dev
  qtkeychain-qt6-dev
  libicu-dev
  libavif-dev qt6-image-formats-plugins librlottie-dev dbus dbus-daemon dbus-bin
  iso-codes iso-flags-svg python3 python3-babel python3-phonenumbers
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  tzdata fonts-noto-core fonts-dejavu-core poppler-utils
  fonts-roboto-unhinted fonts-inter fonts-material-design-icons-iconfont
  libreoffice-calc-nogui
  xvfb xauth
  g++-mingw-w64-x86-64
  nodejs npm
)

# Whether the package is there. Node.js and npm also count when their commands are: another build of
# Node.js (NodeSource's) brings its own npm and refuses Debian's npm package beside it.
present() {
  case $1 in
    nodejs) command -v node >/dev/null 2>&1 && return 0 ;;
    npm) command -v npm >/dev/null 2>&1 && return 0 ;;
  esac
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${packages[@]}"; do
  if ! present "$p"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
