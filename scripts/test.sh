#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is needed, builds the presets and runs every test: the native tests, the
# Debian packages checked, installed and purged, the same tests under the sanitizers, the
# fuzz targets for 20 s each, then the Windows build's tests under Wine (with the MSI's
# install, upgrade and uninstall in a prefix of its own). Fails when any test fails or the fuzzing finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Every test has a time limit: one that hangs fails under its own name instead of
# holding up the whole run.

bash scripts/install-deps.sh

echo "== native build"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
echo "== native tests"
ctest --preset native -j "$jobs" --timeout 600 --output-on-failure

echo "== Debian packages (cpack, lintian, install and purge as root)"
start=$(date +%s)
(cd build/native && cpack -G DEB >/dev/null)
# lintian leaves its temporary ELF caches behind: they go to a folder in the build tree.
rm -rf build/native/lintian-tmp && mkdir build/native/lintian-tmp
TMPDIR=$PWD/build/native/lintian-tmp \
  lintian --fail-on error build/native/packages/velmora_*.deb build/native/packages/velmora-taskmanager_*.deb
bash tests/packaging/deb_install_test.sh .
echo "Debian package stage: $(( $(date +%s) - start )) s"

echo "== sanitizer build and tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
start=$(date +%s)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" --timeout 900 --output-on-failure
echo "Sanitizer stage: $(( $(date +%s) - start )) s"

echo "== fuzzing (libFuzzer, 20 s per target)"
start=$(date +%s)
bash scripts/fuzz.sh 20
echo "Fuzz stage: $(( $(date +%s) - start )) s"

echo "== Windows build (mingw-w64)"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"
echo "== Windows tests under Wine"
source scripts/wine-env.sh
start=$(date +%s)
# The prefix is made before CTest starts its parallel tests, and one persistent
# wineserver serves them all (the service tests need the SCM to outlive each client).
velmora_wine_prepare
trap velmora_wine_end_server EXIT
velmora_wine_start_server
wine_status=0
ctest --preset mingw -j 4 --timeout 240 || wine_status=$?
echo "Wine stage: $(( $(date +%s) - start )) s"
exit "$wine_status"
