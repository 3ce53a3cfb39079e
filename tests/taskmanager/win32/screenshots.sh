#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders docs/taskmanager-win32-main.png and docs/taskmanager-win32-editor.png, and the
# same at 144 dpi (docs/taskmanager-win32-*-144dpi.png): the Windows build's
# VLTaskManager.exe in a Wine virtual desktop on a private Xvfb, with a small sealed demo
# task list. Needs Wine's own fonts (fonts-wine, installed by scripts/install-deps.sh).
# usage: screenshots.sh BUILD_DIR   (a mingw build with VLTaskManager, velmora and
#                                    taskmanager_win32_screenshot_pose built)
set -euo pipefail
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")/../../../docs" && pwd)

source "$(dirname "$0")/private_wine_display.sh" velmora_wine_shots
mkdir -p "$work/bin" "$work/tasks"
# Every program on one virtual desktop, so the driver finds the windows and Wine draws
# their frames; read when the desktop starts, so the server is restarted.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1000x720 /f >/dev/null
wineserver -k >/dev/null 2>&1 || true
wineserver -w
# This Wine finds no fonts of its own: without them MS Sans Serif is replaced and the
# caption buttons lose their glyphs.
fonts=(/usr/share/wine/fonts/*)
[ -e "${fonts[0]}" ] || { echo "no Wine fonts in /usr/share/wine/fonts: install fonts-wine" >&2; exit 1; }
cp "${fonts[@]}" "$WINEPREFIX/drive_c/windows/Fonts/"
velmora_wine_start_server

cp "$build/src/taskmanager/win32/VLTaskManager.exe" "$build/src/tools/velmora.exe" \
   "$build/tests/taskmanager/win32/taskmanager_win32_screenshot_pose.exe" "$work/bin/"
printf 'screenshot key\n' >"$work/bin/vl_seal.key"
wine reg add 'HKLM\SOFTWARE\Velmora' /v task_manager_file_dir /d 'C:\Velmora\' /f >/dev/null
mkdir -p "$WINEPREFIX/drive_c/Velmora"
task() { wine "$work/bin/velmora.exe" task add "$@" >/dev/null; }
task --name "System files" --list 'C:\Velmora\lists\system.xml'
task --name "Web content" --list 'C:\Velmora\lists\web-content.xml' --freq weekly --day Friday --hour 6
task --name "Registry run keys" --list 'C:\Velmora\lists\run-keys.xml' --freq daily --hour 3 --inactive
task --name "Nightly configuration" --list 'C:\Velmora\lists\config.xml' --freq daily --hour 23

pose() { wine "$work/bin/taskmanager_win32_screenshot_pose.exe" "$1" | tr -d '\r'; }
# Wine reads the DPI when a program starts.
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}
shoot() {  # shoot DPI SUFFIX
  set_dpi "$1"
  wine "$work/bin/VLTaskManager.exe" </dev/null >/dev/null 2>&1 &
  local program=$! geometry
  geometry=$(pose main)
  sleep 3  # the first status tick and the repaint after the selection
  import -window root -crop "$geometry" +repage "$docs/taskmanager-win32-main$2.png"
  geometry=$(pose editor)
  sleep 1
  import -window root -crop "$geometry" +repage "$docs/taskmanager-win32-editor$2.png"
  pose close
  wait "$program"
  echo "wrote $docs/taskmanager-win32-main$2.png and $docs/taskmanager-win32-editor$2.png"
}
shoot 96 ""
shoot 144 -144dpi
