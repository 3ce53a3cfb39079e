#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian package that building and testing Velmora needs, plus what the
# Windows build takes from Debian's source packages: the pugixml sources it compiles and
# OpenSSL's libcrypto, cross-built once. Idempotent; quiet when all is there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgcrypt20-dev libssl-dev libpugixml-dev googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  wine wine64 fonts-wine
  qt6-base-dev xvfb xauth imagemagick
  dpkg-dev lintian pandoc wixl msitools systemd man-db python3
  libcli11-dev nlohmann-json3-dev
  rsyslog jq python3
  clang-19 libclang-rt-19-dev
)
PUGIXML_DIR=${VELMORA_PUGIXML_DIR:-/usr/local/src/velmora-pugixml}
OPENSSL_MINGW_DIR=${VELMORA_OPENSSL_MINGW_DIR:-/usr/local/lib/velmora-openssl-mingw}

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

# Unpacks the source package PACKAGE into the directory WORK and prints the directory
# it made. The archive may list a version whose source files it no longer serves (a
# superseded security update), so every listed version is tried, newest first.
fetch_source() {
  local package=$1 work=$2 version dir
  enable_source_entries
  apt_update
  for version in "" $(apt-cache showsrc "$package" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rV); do
    (cd "$work" && apt-get source -qq "$package${version:+=$version}" >/dev/null 2>&1) || true
    dir=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)
    if [ -n "$dir" ]; then echo "$dir"; return 0; fi
  done
  echo "install-deps: apt-get source $package gave no sources" >&2
  return 1
}

if [ ! -f "$PUGIXML_DIR/src/pugixml.cpp" ]; then
  echo "install-deps: fetching the pugixml source package into $PUGIXML_DIR"
  work=$(mktemp -d)
  src=$(fetch_source pugixml "$work")
  [ -f "$src/src/pugixml.cpp" ] || { echo "install-deps: the pugixml source package holds no src/pugixml.cpp" >&2; exit 1; }
  "${SUDO[@]}" mkdir -p "$(dirname "$PUGIXML_DIR")"
  "${SUDO[@]}" rm -rf "$PUGIXML_DIR"
  "${SUDO[@]}" cp -r "$src" "$PUGIXML_DIR"
  rm -rf "$work"
fi

# The Windows build's SHA family runs on OpenSSL's assembly as the native build's does;
# Debian packages no libcrypto for mingw-w64, so it is cross-built from the source
# package: static, without loadable modules or engines, and without reading a
# configuration file on its own (one at a path the service does not control could load
# code into it). The source package's debian/copyright and debian/changelog are kept
# beside it: the Windows installer's notices are made from the exact sources it links.
if [ ! -f "$OPENSSL_MINGW_DIR/lib/libcrypto.a" ] || [ ! -f "$OPENSSL_MINGW_DIR/debian/copyright" ]; then
  echo "install-deps: cross-building OpenSSL's libcrypto for the Windows build into $OPENSSL_MINGW_DIR"
  work=$(mktemp -d)
  src=$(fetch_source openssl "$work")
  jobs=$(nproc)
  if ! (cd "$src" &&
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- \
      no-shared no-module no-engine no-autoload-config no-tests &&
    make -j"$jobs" build_generated && make -j"$jobs" libcrypto.a) >"$work/build.log" 2>&1; then
    tail -n 30 "$work/build.log" >&2
    echo "install-deps: building libcrypto for mingw-w64 failed (log above)" >&2
    exit 1
  fi
  "${SUDO[@]}" rm -rf "$OPENSSL_MINGW_DIR"
  "${SUDO[@]}" mkdir -p "$OPENSSL_MINGW_DIR/lib" "$OPENSSL_MINGW_DIR/include" "$OPENSSL_MINGW_DIR/debian"
  "${SUDO[@]}" cp "$src/libcrypto.a" "$OPENSSL_MINGW_DIR/lib/"
  "${SUDO[@]}" cp "$src/debian/copyright" "$src/debian/changelog" "$OPENSSL_MINGW_DIR/debian/"
  "${SUDO[@]}" cp -r "$src/include/openssl" "$OPENSSL_MINGW_DIR/include/"
  rm -rf "$work"
fi
