#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# VLTaskManager.exe under Wine on a private X server: --version answers on stdout without
# a window, gui_tests drives the real window through its messages against a task list
# directory in a temporary folder, then the status line is checked with VLService absent,
# installed, and running in the same prefix; the texts of both forms are measured at 96
# and at 144 dpi.
# usage: wine_gui_test.sh VLTaskManager.exe gui_tests.exe VLService.exe
set -euo pipefail
gui_exe=$1
tests_exe=$2
service_exe=$3

source "$(dirname "$0")/private_wine_display.sh" velmora_wine_gui
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/bin" "$work/tasks" "$work/lists"
velmora_wine_start_server

cp "$gui_exe" "$service_exe" "$work/bin/"
printf 'wine gui key\n' >"$work/bin/vl_seal.key"  # beside the program, as installed
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<List/>\r\n' >"$work/lists/system.xml"
win=$(winepath -w "$work")
wine reg add 'HKLM\SOFTWARE\Velmora' /v task_manager_file_dir /d "$win\\tasks\\" /f >/dev/null

export VELMORA_GUI_PROGRAM="$win\\bin\\$(basename "$gui_exe")"
export VELMORA_GUI_TASKS="$win\\tasks\\"
export VELMORA_GUI_OBJECT_LIST="$win\\lists\\system.xml"
run_tests() { wine "$tests_exe" --gtest_color=no "$@" </dev/null; }

# A window would keep the program running: the time limit catches one.
version=$(timeout 60 wine "$work/bin/$(basename "$gui_exe")" --version </dev/null | tr -d '\r') ||
  fail "--version did not exit 0 on its own"
[[ $version =~ ^VLTaskManager\ [0-9]+\.[0-9]+\.[0-9]+(\ \(commit\ [0-9a-f]+(-dirty)?\))?$ ]] ||
  fail "--version printed '$version'"

run_tests --gtest_filter='TaskManagerWindow.*' || fail "window tests"
VELMORA_GUI_DPI=96 run_tests --gtest_filter='TextsFit.*' || fail "texts at 96 dpi"
# The screen at 144 dpi, as Wine reads it when a program starts.
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}
set_dpi 144
VELMORA_GUI_DPI=144 run_tests --gtest_filter='TextsFit.*' || fail "texts at 144 dpi"
set_dpi 96

status_is() {
  VELMORA_GUI_EXPECTED_STATUS=$1 run_tests --gtest_filter='ServiceStatusLine.*' ||
    fail "status line is not '$1'"
}
status_is "Service status: not defined"
wine "$work/bin/$(basename "$service_exe")" /INSTALL /SILENT >/dev/null || fail "/INSTALL failed"
status_is "Service status: not started"
wine sc start VLService >/dev/null || fail "sc start failed"
status_is "Service status: is working"
echo "VLTaskManager under Wine: --version, window, editor, saving and the status line: ok"
