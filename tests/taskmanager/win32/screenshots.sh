#!/usr/bin/env bash
# Renders docs/taskmanager-win32-main.png and docs/taskmanager-win32-editor.png: the
# Windows build's VLTaskManager.exe in a Wine virtual desktop on a private Xvfb, with a
# small sealed demo task list.
# usage: screenshots.sh BUILD_DIR   (a mingw build with VLTaskManager, velmora and
#                                    taskmanager_win32_screenshot_pose built)
set -euo pipefail
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")/../../../docs" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora_wine_shots.XXXXXX")
export WINEPREFIX=$work/prefix
source "$(dirname "$0")/../../../scripts/wine-env.sh"
xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

mkdir -p "$WINEPREFIX" "$work/bin" "$work/tasks"
wineboot -i >/dev/null 2>&1
wineserver -w
# Every program on one virtual desktop, so the driver finds the windows and Wine draws
# their frames; read when the desktop starts, so the server is restarted.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null
wineserver -k >/dev/null 2>&1 || true
wineserver -w
# This Wine finds no fonts of its own: without them MS Sans Serif is replaced and the
# caption buttons lose their glyphs.
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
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

wine "$work/bin/VLTaskManager.exe" </dev/null >/dev/null 2>&1 &
pose() { wine "$work/bin/taskmanager_win32_screenshot_pose.exe" "$1" | tr -d '\r'; }
geometry=$(pose main)
sleep 3  # the first status tick and the repaint after the selection
import -window root -crop "$geometry" +repage "$docs/taskmanager-win32-main.png"
geometry=$(pose editor)
sleep 1
import -window root -crop "$geometry" +repage "$docs/taskmanager-win32-editor.png"
echo "wrote $docs/taskmanager-win32-main.png and $docs/taskmanager-win32-editor.png"
