#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job on a fresh Debian 12: install what the build needs, build the native
# programs, then run the service VLService on a self-contained demo under build/demo
# and show what it logged. Exits non-zero when the expected lines do not appear.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$REPO"

bash scripts/install-deps.sh
cmake --preset native
cmake --build --preset native

VELMORA=$REPO/build/native/src/tools/velmora
SERVICE=$REPO/build/native/src/service/app/VLService
DEMO=$REPO/build/demo
LIST=$DEMO/lists/demo.xml
LOG=$DEMO/logs/vl_service.log
KEY='HKLM\SOFTWARE\VelmoraDemo'
TASK=Demo
WAIT_SECONDS=15

echo
echo "== Setting up the demo in $DEMO"
rm -rf "$DEMO"
mkdir -p "$DEMO/root" "$DEMO/data/config" "$DEMO/logs" "$DEMO/tasks" "$DEMO/lists"

# Everything the programs keep (registry, event log, service state) lives here.
export VELMORA_SYSTEM_ROOT=$DEMO/root
# A fresh random seal key, readable by its owner only (looser keys are refused).
export VELMORA_SEAL_KEY_FILE=$DEMO/seal.key
"$VELMORA" keygen

printf 'Velmora demo host\n' >"$DEMO/data/motd.txt"
printf '[network]\nport = 8080\n' >"$DEMO/data/config/app.ini"
printf 'alice:x:1000\nbob:x:1001\n' >"$DEMO/data/config/users.txt"

"$VELMORA" reg add "$KEY" /v Mode /d strict /f >/dev/null
"$VELMORA" reg add "$KEY" /v Level /t REG_DWORD /d 3 /f >/dev/null
"$VELMORA" reg add 'HKLM\SOFTWARE\Velmora' /v log_dir /d "$DEMO/logs/" /f >/dev/null
"$VELMORA" reg add 'HKLM\SOFTWARE\Velmora' /v task_manager_file_dir /d "$DEMO/tasks/" /f >/dev/null

echo "== Building the sealed object list $LIST"
"$VELMORA" make-list -a sha256 -o "$LIST" "$DEMO/data" "$KEY"
grep -c '<object ' "$LIST" | sed 's/^/   entries: /'

# The one change the service must find: a sample file edited after the list was made.
CHANGED=$DEMO/data/config/app.ini
printf 'port = 9090\n' >>"$CHANGED"
echo "== Edited $CHANGED after sealing the list"

"$VELMORA" task add --name "$TASK" --list "$LIST" --freq start
"$VELMORA" task list
"$SERVICE" /INSTALL /SILENT

# Waits up to $2 seconds for the log to hold the text $1.
wait_for_log() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    if [ -f "$LOG" ] && grep -qaF -- "$1" "$LOG"; then return 0; fi
    sleep 0.2
  done
  return 1
}

echo "== Starting $SERVICE"
# The service's working directory receives the registry snapshot ~registry.tmp.
(cd "$DEMO" && exec "$SERVICE") &
PID=$!
trap 'kill -KILL "$PID" 2>/dev/null || true' EXIT

status=0
if ! wait_for_log "Completion of the task $TASK" "$WAIT_SECONDS"; then
  echo "demo: the task did not complete within $WAIT_SECONDS s" >&2
  status=1
fi
"$VELMORA" service-status
kill -TERM "$PID"
if ! wait_for_log "Completion of the service." 10; then
  echo "demo: the service did not log its completion after SIGTERM" >&2
  status=1
fi
wait "$PID" || status=1
trap - EXIT

# The log is written in the service's 8-bit code page (its task-start text is CP1251);
# shown as UTF-8 with its CR LF line ends.
show() { iconv -f CP1251 -t UTF-8 "$1" | tr -d '\r'; }
echo
echo "== Service log $LOG"
show "$LOG"
echo
echo "== Event log $VELMORA_SYSTEM_ROOT/eventlog/Application.log"
show "$VELMORA_SYSTEM_ROOT/eventlog/Application.log"

expect() {
  if ! grep -qaF -- "$1" "$LOG"; then
    echo "demo: missing from the log: $1" >&2
    status=1
  fi
}
expect "Service start."
expect "Object checksum is not correct: $CHANGED"
expect "Completion of the task $TASK. Successfully."
expect "Completion of the service."
mismatches=$(grep -caF "Object checksum is not correct:" "$LOG" || true)
if [ "$mismatches" != 1 ]; then
  echo "demo: expected exactly one mismatch, the log has $mismatches" >&2
  status=1
fi

cat <<EOF

== What happened
make-list hashed the three sample files and the registry key $KEY with SHA-256
and sealed the list with the generated key. One file was edited afterwards. The task
"$TASK" runs at service start: VLService checked the task list's seal and the object
list's seal, hashed every object again, and logged (and reported to the event log)
the one object whose checksum no longer matches: $CHANGED.
The unchanged files and the registry key passed silently. SIGTERM stopped the service,
which logged its completion. Everything is kept in $DEMO.
EOF
if [ "$status" -ne 0 ]; then echo "demo: FAILED" >&2; fi
exit "$status"
