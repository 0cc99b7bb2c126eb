#!/usr/bin/env bash
# Registers the program as the desktop's handler of com.tavenor.app:// links for this user: a
# .desktop file in the user's applications folder and the scheme's default handler.
# Usage: register-url-handler.sh PATH_TO_TAVENOR
set -euo pipefail
program=$(realpath "$1")
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
desktop="$applications/com.tavenor.app.desktop"
cat > "$desktop.tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Tavenor
Comment=Property management
Exec="$program" %u
Terminal=false
Categories=Office;Finance;
MimeType=x-scheme-handler/com.tavenor.app;
DESKTOP
mv "$desktop.tmp" "$desktop"
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default com.tavenor.app.desktop x-scheme-handler/com.tavenor.app || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
