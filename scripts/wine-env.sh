# SPDX-License-Identifier: Apache-2.0
# Sourced by the Wine drivers: a private prefix under the mingw build folder, quiet Wine,
# no Mono or Gecko installers, and velmora_wine_prepare to create the prefix once.
: "${VELMORA_ROOT:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export WINEPREFIX=${WINEPREFIX:-$VELMORA_ROOT/build/mingw/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
# Wine takes the ANSI code page from the Unix locale; this one gives Windows-1252, the
# code page the tests expect, whatever the calling shell's locale is.
export LC_ALL=C.UTF-8
unset DISPLAY

# Creates the prefix (wineboot -i) unless it is complete. Callers that run at the same
# time wait on one lock, so exactly one of them creates it; a prefix left half-made by
# an interrupted run lacks the marker and is made afresh.
velmora_wine_prepare() {
  local marker="$WINEPREFIX/.velmora-prefix-ready"
  [ -f "$marker" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$marker" ]; then
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1
      wineserver -w
      touch "$marker"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Ends the prefix's wineserver, waits for it, and removes the folder it kept its socket
# in: TMPDIR/wine-XXXXXX/server-DEV-INODE (the prefix's device and inode numbers), which
# Wine leaves behind, one for every prefix. Call it before the prefix is removed.
velmora_wine_end_server() {
  local dev inode dir
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  dev=$(stat -c %d "$WINEPREFIX" 2>/dev/null) || return 0
  inode=$(stat -c %i "$WINEPREFIX")
  for dir in "${TMPDIR:-/tmp}"/wine-*/"server-$(printf %x "$dev")-$(printf %x "$inode")"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "$(dirname "$dir")" 2>/dev/null || true
  done
}

# Starts a persistent wineserver and Wine's system processes (services.exe and the
# rest) with their output on /dev/null. Started later by a test instead, they would
# inherit that test's output pipe and hold it open, and CTest would wait on it until
# its timeout. End the server with velmora_wine_end_server.
velmora_wine_start_server() {
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
