# SPDX-License-Identifier: Apache-2.0
# Sourced by the Wine GUI drivers beside it: a temporary folder $work holding a fresh Wine
# prefix of its own, a private X server for it, and the removal of all three on exit.
# The prefix is the caller's alone, so stopping its wineserver touches nothing else.
# usage: source private_wine_display.sh NAME   (NAME starts the temporary folder's name)
work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
export WINEPREFIX=$work/prefix
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-env.sh"
xvfb_pid=
cleanup() {
  velmora_wine_end_server
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
