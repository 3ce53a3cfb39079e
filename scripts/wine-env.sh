# Sourced by the Wine drivers: a private prefix under the mingw build folder, quiet Wine,
# no Mono or Gecko installers.
: "${VELMORA_ROOT:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export WINEPREFIX=${WINEPREFIX:-$VELMORA_ROOT/build/mingw/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
unset DISPLAY
