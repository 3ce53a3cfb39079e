#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows VLService.exe end to end under Wine, through Wine's own SCM and registry:
# install, start, a task's lines in the log (a changed file reported, every event report
# taken by ReportEventA), the real-time watch reporting a file and a key changed while it runs,
# velmora.exe watch saying a gap and checking every file after it,
# pause refused, stop, uninstall. The machine-shutdown control is
# not sent here: only the SCM sends it, at a shutdown (tests/platform/win32 checks that
# the service accepts it).
# usage: wine_service_e2e.sh VLService.exe velmora.exe
# Runs in a Wine prefix of its own, so stopping its wineserver at the end touches no
# other test.
set -euo pipefail
service_exe=$1
cli_exe=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora_wine_e2e.XXXXXX")
export WINEPREFIX=$work/prefix
source "$(dirname "$0")/../../scripts/wine-env.sh"
cleanup() {
  velmora_wine_end_server
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/logs/vl_service.log" ] && { echo "--- log:" >&2; cat "$work/logs/vl_service.log" >&2; }
  exit 1
}

# Waits up to $2 seconds for the file $1 to hold the text $3.
wait_for_text() {
  local file=$1 limit=$2 text=$3
  for ((i = 0; i < limit * 10; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  [ -f "$file" ] && { echo "--- $file:" >&2; cat "$file" >&2; }
  fail "no '$text' in $file within $limit s"
}
wait_for_log() { wait_for_text "$work/logs/vl_service.log" "$@"; }

status() { wine "$work/bin/velmora.exe" service-status | tr -d '\r'; }

mkdir -p "$WINEPREFIX" "$work/bin" "$work/logs" "$work/tasks" "$work/data"
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p

cp "$service_exe" "$cli_exe" "$work/bin/"
printf 'wine end-to-end key' >"$work/bin/vl_seal.key"  # beside both programs
printf 'unchanged content' >"$work/data/kept.txt"
win=$(winepath -w "$work")

# The switches that answer at once; an unknown one starts nothing.
help=$(wine "$work/bin/VLService.exe" --help) || fail "VLService.exe --help failed"
grep -qF -- "/UNINSTALL" <<<"$help" || fail "--help lacks /UNINSTALL: $help"
wine "$work/bin/VLService.exe" '/?' >/dev/null || fail "VLService.exe /? failed"
version=$(wine "$work/bin/VLService.exe" --version | tr -d '\r')
[ "${version#VLService }" != "$version" ] || fail "--version printed: $version"
if wine "$work/bin/VLService.exe" /bogus >/dev/null 2>&1; then fail "an unknown switch was accepted"; fi
[ "$(wine "$work/bin/velmora.exe" --version | tr -d '\r')" = "velmora ${version#VLService }" ] ||
  fail "velmora.exe --version differs from VLService.exe's"

hash=$(wine "$work/bin/velmora.exe" hash -a sha1 "$win\\data\\kept.txt" | cut -f1)
printf 'changed content' >"$work/data/changed.txt"
# kept.txt verifies; changed.txt does not, so the run reports a warning through ReportEventA.
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<List><Item check="1" hash="%s" name="kept.txt" path="%s\\data\\" size="17" alg="6" obj="0"/><Item check="1" hash="%s" name="changed.txt" path="%s\\data\\" size="15" alg="6" obj="0"/></List>\r\n' \
  "$hash" "$win" "$hash" "$win" >"$work/system.xml"
wine "$work/bin/velmora.exe" seal "$win\\system.xml" >/dev/null
# Written with velmora reg, read back with the system's reg.exe: the same registry.
wine "$work/bin/velmora.exe" reg add 'HKLM\SOFTWARE\Velmora' /v log_dir /d "$win\\logs\\" /f >/dev/null ||
  fail "velmora.exe reg add failed"
wine "$work/bin/velmora.exe" reg add 'HKLM\SOFTWARE\Velmora' /V task_manager_file_dir /D "$win\\tasks\\" /F >/dev/null ||
  fail "velmora.exe reg add failed"
wine reg query 'HKLM\SOFTWARE\Velmora' /v log_dir | tr -d '\r' | grep -qF -- "$win\\logs\\" ||
  fail "reg.exe does not see what velmora.exe reg wrote"
wine "$work/bin/velmora.exe" reg add 'HKLM\SOFTWARE\Velmora' /v realtime /t REG_DWORD /d 1 /f >/dev/null ||
  fail "velmora.exe reg add failed"
wine "$work/bin/velmora.exe" task add --name System --list "$win\\system.xml" >/dev/null
# A listed key, which the watch (RegNotifyChangeKeyValue) checks as it changes. Wine's
# RegSaveKeyA writes a short text file, all of it within the 512 bytes of the saved key's
# header that a snapshot blanks: the value is long, so that its change shows.
long_value() { printf "$1%.0s" $(seq 1000); }
wine "$work/bin/velmora.exe" reg add 'HKLM\SOFTWARE\Watched' /v setting /d "$(long_value l)" /f >/dev/null ||
  fail "velmora.exe reg add failed"
wine "$work/bin/velmora.exe" make-list -a sha1 -o "$win\\keys.xml" 'HKLM\SOFTWARE\Watched' >/dev/null ||
  fail "velmora.exe make-list of a key failed"
wine "$work/bin/velmora.exe" task add --name Keys --list "$win\\keys.xml" >/dev/null

out=$(wine "$work/bin/VLService.exe" /INSTALL /SILENT) || fail "/INSTALL /SILENT failed"
[ -z "$out" ] || fail "/SILENT printed: $out"
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\VLService'
values=$(wine reg query "$source_key" | tr -d '\r')
for value in "CategoryMessageFile    REG_SZ    $win\\bin\\VLService.exe" \
             "EventMessageFile    REG_SZ    $win\\bin\\VLService.exe" \
             "CategoryCount    REG_DWORD    0x1" "TypesSupported    REG_DWORD    0x1"; do
  grep -qF -- "$value" <<<"$values" || fail "event source lacks '$value': $values"
done
[ "$(status)" = "Service status: not started" ] || fail "status before start: $(status)"

wine sc start VLService >/dev/null || fail "sc start failed"
wait_for_log 10 "]: Service start."
wait_for_log 15 "]: Completion of the task System. Successfully."
# The start line's Cyrillic text reaches the log as Windows-1251 bytes.
grep -qF -- "$(printf ']: \xD1\xF2\xE0\xF0\xF2 \xE7\xE0\xE4\xE0\xED\xE8\xFF System[\xE5\xE6\xE5\xE4\xED\xE5\xE2\xED\xEE\xE5]\r')" \
  "$work/logs/vl_service.log" || fail "start line not in Windows-1251"
[ "$(status)" = "Service status: is working" ] || fail "status while running: $(status)"

# The watch (ReadDirectoryChangesW) checks a file changed while the service runs at once.
wait_for_log 15 "]: Completion of the real-time check of the task System."
printf 'changed while watched' >"$work/data/kept.txt"
wait_for_log 15 "]: Start of the real-time check of the task System: 1 changed"
wait_for_log 15 "]: Object checksum is not correct: $win\\data\\kept.txt"
wait_for_log 15 "]: Completion of the real-time check of the task Keys."
wine "$work/bin/velmora.exe" reg add 'HKLM\SOFTWARE\Watched' /v setting /d "$(long_value c)" /f >/dev/null ||
  fail "velmora.exe reg add failed"
wait_for_log 15 "]: Object checksum is not correct: HKEY_LOCAL_MACHINE\\SOFTWARE\\Watched"

if wine sc pause VLService >/dev/null 2>&1; then fail "sc pause was accepted"; fi
[ "$(status)" = "Service status: is working" ] || fail "status after pause: $(status)"

wine sc stop VLService >/dev/null || fail "sc stop failed"
for ((i = 0; i < 100; i++)); do
  [ "$(status)" = "Service status: not started" ] && break
  sleep 0.1
done
[ "$(status)" = "Service status: not started" ] || fail "status after stop: $(status)"
last=$(tail -n 1 "$work/logs/vl_service.log" | tr -d '\r')
[ "${last#*]: }" = "Completion of the service." ] || fail "last log line: $last"
first=$(head -n 1 "$work/logs/vl_service.log" | tr -d '\r')
[ "${first#*]: }" = "Service start." ] || fail "first log line: $first"
grep -qF -- "]: Object checksum is not correct: $win\\data\\changed.txt" "$work/logs/vl_service.log" ||
  fail "no mismatch line for changed.txt"
# Wine stores no events, but a ReportEventA that failed (for the start, the warning or the
# end) would have left its line in the log.
if grep -qF -- "Unable to write to the event log" "$work/logs/vl_service.log"; then
  fail "an event report failed"
fi

# velmora.exe watch losing track: more changed files than --queue lets wait at once are
# a gap, said with its span, and the whole check that follows finds every one.
mkdir -p "$work/storm"
for i in 1 2 3 4; do printf 'storm %s' "$i" >"$work/storm/f$i"; done
wine "$work/bin/velmora.exe" make-list -a sha1 -o "$win\\storm.xml" "$win\\storm" >/dev/null ||
  fail "velmora.exe make-list of a directory failed"
wine "$work/bin/velmora.exe" watch --queue 2 "$win\\storm.xml" >"$work/watch.out" 2>&1 &
watch_pid=$!
wait_for_text "$work/watch.out" 15 "]: Completion of the real-time check of the object list $win\\storm.xml."
for i in 1 2 3 4; do printf 'changed %s' "$i" >"$work/storm/f$i"; done
wait_for_text "$work/watch.out" 15 "]: Changes may have been missed between "
for i in 1 2 3 4; do
  wait_for_text "$work/watch.out" 15 "]: Object checksum is not correct: $win\\storm\\f$i"
done
kill "$watch_pid"
wait "$watch_pid" || true

wine "$work/bin/VLService.exe" /UNINSTALL /SILENT >/dev/null || fail "/UNINSTALL failed"
if wine reg query "$source_key" >/dev/null 2>&1; then fail "event source key still present"; fi
[ "$(status)" = "Service status: not defined" ] || fail "status after uninstall: $(status)"
echo "VLService under Wine: install, run, pause refused, stop, uninstall: ok"
