#!/usr/bin/env bash
# Runs one Windows executable under Wine in the project's private prefix (created on
# first use); used by CTest for the mingw build.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
exec wine "$@"
