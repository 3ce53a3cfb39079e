#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# msi_install_test.sh MINGW_BUILD_DIR
# Installs the MSI of the mingw build under Wine in a prefix of its own, checks the
# files, the running service, its log, the registry values and the README's Windows
# steps; installs a newer version over it (the key and the task list stay), refuses the
# older one, and uninstalls (the service, the programs and the registry keys go; the
# data folder and the seal key stay). Any non-zero msiexec code is a failure.
set -euo pipefail

build=$(cd "${1:?usage: msi_install_test.sh MINGW_BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
packages=$build/packages
msi=velmora-0.1.0-x64.msi
work=$build/packaging/msi-test
export WINEPREFIX=$build/packaging/msi-wineprefix
export WINEDEBUG=-all
# No desktop entries outside the prefix, no Mono or Gecko installers.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY
source "$source_dir/scripts/wine-env.sh"

fail() { echo "msi_install_test: FAILED: $*" >&2; exit 1; }
step() { echo "-- $*"; }

[ -f "$packages/$msi" ] || fail "$packages/$msi is missing (the velmora_msi target makes it)"
rm -rf "$WINEPREFIX" "$work"
mkdir -p "$work"
trap velmora_wine_end_server EXIT

# Wine's output goes to files: its processes would otherwise hold the caller's pipes.
run_wine() { wine "$@" </dev/null >>"$work/wine.log" 2>&1; }
msiexec() {
  local code=0
  wine msiexec "$@" </dev/null >>"$work/wine.log" 2>&1 || code=$?
  echo "msiexec $*: $code"
  return "$code"
}
service_state() { wine sc query VLService </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
reg_value() { wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
wait_for() {
  for _ in $(seq 1 100); do "$@" && return 0; sleep 0.2; done
  return 1
}

program_dir="$WINEPREFIX/drive_c/Program Files/Velmora"
data_dir="$WINEPREFIX/drive_c/ProgramData/Velmora"

step "a fresh prefix"
wineboot -i >"$work/wine.log" 2>&1
wineserver -w
wineserver -p

step "install"
cp "$packages/$msi" "$work/"
cd "$work"
msiexec /i velmora-0.1.0-x64.msi /qn || fail "install"
for f in velmora.exe VLService.exe VLTaskManager.exe vl_seal.key LICENSE.txt NOTICE.txt THIRD-PARTY-NOTICES.txt; do
  [ -f "$program_dir/$f" ] || fail "$f is not in Program Files\\Velmora"
done
[ "$(service_state)" = RUNNING ] || fail "VLService is not running: '$(service_state)'"
wait_for grep -qs 'Service start.' "$data_dir/vl_service.log" || fail "no 'Service start.' in ProgramData\\Velmora\\vl_service.log"
[ "$(reg_value 'HKLM\SOFTWARE\Velmora' log_dir)" = 'C:\ProgramData\Velmora\' ] || fail "log_dir is '$(reg_value 'HKLM\SOFTWARE\Velmora' log_dir)'"
[ "$(reg_value 'HKLM\SOFTWARE\Velmora' task_manager_file_dir)" = 'C:\ProgramData\Velmora\' ] || fail "task_manager_file_dir is not set"
[ "$(reg_value 'HKLM\SOFTWARE\Velmora' realtime)" = 0x1 ] || fail "realtime is '$(reg_value 'HKLM\SOFTWARE\Velmora' realtime)', not 0x1"
[ "$(reg_value 'HKLM\SOFTWARE\Velmora' json_events)" = 0x1 ] || fail "json_events is '$(reg_value 'HKLM\SOFTWARE\Velmora' json_events)', not 0x1"
for source in VLService velmora; do
  [ "$(reg_value "HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\\$source" EventMessageFile)" = 'C:\Program Files\Velmora\VLService.exe' ] ||
    fail "the event source $source has no message file"
done
[ -n "$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Velmora Task Manager.lnk' -print -quit)" ] ||
  fail "no Start-menu shortcut"
wine 'C:\Program Files\Velmora\velmora.exe' --version </dev/null | tr -d '\r' | grep -q '^velmora 0.1.0' || fail "velmora.exe --version"

step "the README's first list and first task"
run_wine 'C:\Program Files\Velmora\velmora.exe' make-list -a sha256 -o 'C:\ProgramData\Velmora\system.xml' 'C:\Program Files\Velmora' ||
  fail "make-list"
run_wine 'C:\Program Files\Velmora\velmora.exe' check-list 'C:\ProgramData\Velmora\system.xml' || fail "check-list"
run_wine 'C:\Program Files\Velmora\velmora.exe' task add --name "Program files" --list 'C:\ProgramData\Velmora\system.xml' --freq daily --hour 3 ||
  fail "task add"
wine 'C:\Program Files\Velmora\velmora.exe' task list </dev/null 2>/dev/null | grep -q 'Program files' || fail "task list"

step "upgrade to 0.1.1 keeps the key, the task list and the realtime and json_events settings"
wine reg add 'HKLM\SOFTWARE\Velmora' /v realtime /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || fail "setting realtime 0"
wine reg add 'HKLM\SOFTWARE\Velmora' /v json_events /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || fail "setting json_events 0"
key_before=$(sha256sum <"$program_dir/vl_seal.key")
list_before=$(sha256sum <"$data_dir/vl_tm.xml")
cmake -DWIXL="$(command -v wixl)" -DMSIBUILD="$(command -v msibuild)" -DSOURCE="$source_dir/packaging/windows/velmora.wxs" \
  -DVERSION=0.1.1 -DSTAGE="$build/packaging/msi-stage" -DOUTPUT="$work/velmora-0.1.1-x64.msi" \
  -P "$source_dir/cmake/BuildMsi.cmake" 2>"$work/wixl.log" || { cat "$work/wixl.log"; fail "building the 0.1.1 MSI"; }
msiexec /i velmora-0.1.1-x64.msi /qn || fail "upgrade"
[ "$(sha256sum <"$program_dir/vl_seal.key")" = "$key_before" ] || fail "the upgrade replaced the seal key"
[ "$(sha256sum <"$data_dir/vl_tm.xml")" = "$list_before" ] || fail "the upgrade changed the task list"
[ "$(service_state)" = RUNNING ] || fail "VLService is not running after the upgrade: '$(service_state)'"
[ "$(reg_value 'HKLM\SOFTWARE\Velmora' log_dir)" = 'C:\ProgramData\Velmora\' ] || fail "log_dir lost in the upgrade"
[ "$(reg_value 'HKLM\SOFTWARE\Velmora' realtime)" = 0x0 ] ||
  fail "the upgrade changed realtime 0 to '$(reg_value 'HKLM\SOFTWARE\Velmora' realtime)'"
[ "$(reg_value 'HKLM\SOFTWARE\Velmora' json_events)" = 0x0 ] ||
  fail "the upgrade changed json_events 0 to '$(reg_value 'HKLM\SOFTWARE\Velmora' json_events)'"
if msiexec /i velmora-0.1.0-x64.msi /qn; then fail "the older package was installed over the newer"; fi

step "uninstall"
msiexec /x velmora-0.1.1-x64.msi /qn || fail "uninstall"
if wine sc query VLService </dev/null >/dev/null 2>&1; then fail "sc query still finds VLService"; fi
for f in velmora.exe VLService.exe VLTaskManager.exe LICENSE.txt NOTICE.txt THIRD-PARTY-NOTICES.txt; do
  [ ! -e "$program_dir/$f" ] || fail "$f is left in Program Files\\Velmora"
done
if wine reg query 'HKLM\SOFTWARE\Velmora' </dev/null >/dev/null 2>&1; then fail "HKLM\\SOFTWARE\\Velmora is left"; fi
for source in VLService velmora; do
  if wine reg query "HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\\$source" </dev/null >/dev/null 2>&1; then
    fail "the event source $source is left"
  fi
done
[ -f "$data_dir/vl_service.log" ] && [ -f "$data_dir/vl_tm.xml" ] || fail "the uninstall removed the data folder"
[ -f "$program_dir/vl_seal.key" ] || fail "the uninstall removed the seal key"
echo "msi_install_test: PASSED"
