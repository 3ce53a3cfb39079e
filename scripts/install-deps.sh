#!/usr/bin/env bash
# Installs every Debian package that building and testing Velmora needs, plus the
# pugixml sources that the Windows build compiles. Idempotent; quiet when all is there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgcrypt20-dev libssl-dev libpugixml-dev googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  wine wine64 fonts-wine
  qt6-base-dev xvfb xauth imagemagick
  dpkg-dev lintian pandoc wixl msitools systemd man-db
  libcli11-dev nlohmann-json3-dev
  rsyslog
  clang-19 libclang-rt-19-dev
)
PUGIXML_DIR=${VELMORA_PUGIXML_DIR:-/usr/local/src/velmora-pugixml}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then "${SUDO[@]}" apt-get update -qq; apt_updated=1; fi
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt_update
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source entries: copies of the machine's own binary entries with their type changed,
# so that `apt-get source` reaches the same archive the packages came from.
enable_source_entries() {
  local out=/etc/apt/sources.list.d/velmora-deb-src.sources
  [ -f "$out" ] && return 0
  local tmp
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$out" ] && continue
    sed -e 's/^Types:.*$/Types: deb-src/' "$f" >> "$tmp"
    echo >> "$tmp"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^deb ' "$f" | sed -e 's/^deb /deb-src /' >> "${tmp}.list" || true
  done
  if [ -s "$tmp" ]; then "${SUDO[@]}" install -m 0644 "$tmp" "$out"; fi
  if [ -s "${tmp}.list" ]; then "${SUDO[@]}" install -m 0644 "${tmp}.list" /etc/apt/sources.list.d/velmora-deb-src.list; fi
  rm -f "$tmp" "${tmp}.list"
  apt_updated=0
}

if [ ! -f "$PUGIXML_DIR/src/pugixml.cpp" ]; then
  echo "install-deps: fetching the pugixml source package into $PUGIXML_DIR"
  enable_source_entries
  apt_update
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq pugixml >/dev/null 2>&1)
  src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'pugixml-*' | head -n 1)
  [ -n "$src" ] && [ -f "$src/src/pugixml.cpp" ] || { echo "install-deps: apt-get source pugixml gave no sources" >&2; exit 1; }
  "${SUDO[@]}" mkdir -p "$(dirname "$PUGIXML_DIR")"
  "${SUDO[@]}" rm -rf "$PUGIXML_DIR"
  "${SUDO[@]}" cp -r "$src" "$PUGIXML_DIR"
  rm -rf "$work"
fi
