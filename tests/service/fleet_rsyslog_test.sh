#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fleet_rsyslog_test.sh VLSERVICE VELMORA FLEET_DIR
# docs/fleet's rules for the event file, run for real: the real service writes its event
# file over two runs while one rsyslogd reads it with the page's imfile rule and forwards
# it over TCP on localhost to a second rsyslogd with the page's collector rule. Every
# record must arrive once, read as JSON by mmjsonparse, with its sequence and fields as
# written. Both rsyslogd have their own configuration, pid file and work directory under
# a temporary directory; the machine's own rsyslog is not touched.
set -uo pipefail
service=$1 velmora=$2 fleet=$3
rsyslogd=$(command -v rsyslogd || echo /usr/sbin/rsyslogd)
if [ ! -x "$rsyslogd" ]; then
	echo "SKIP: rsyslogd is not installed (package rsyslog, scripts/install-deps.sh): the rules are not run"
	exit 77
fi

work=$(mktemp -d)
pids=()
cleanup() {
	for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
	for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
	rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*/rsyslogd.err; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }

# waits up to $1 seconds for the command after it to succeed
wait_for() {
	local limit=$(($1 * 10))
	shift
	for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
	return 1
}

export VELMORA_SYSTEM_ROOT=$work/root VELMORA_SEAL_KEY_FILE=$work/seal.key
export VELMORA_SYSLOG_SOCKET=$work/no-syslog  # the service's own syslog reports go nowhere
mkdir -p "$work/root" "$work/data" "$work/logs" "$work/tasks" "$work/sender/work" "$work/collector/work" "$work/collector/out"
"$velmora" keygen -o "$work/seal.key" >/dev/null || fail "keygen"
for i in $(seq 1 150); do echo "file $i" >"$work/data/f$i.txt"; done
"$velmora" make-list -a sha256 -o "$work/list.xml" "$work/data" >/dev/null 2>&1 || fail "make-list"
# Every file changed: a record each in every run.
for i in $(seq 1 150); do echo "changed $i" >"$work/data/f$i.txt"; done
reg() { "$velmora" reg add 'HKLM\SOFTWARE\Velmora' "$@" >/dev/null || fail "reg add $*"; }
reg /v log_dir /d "$work/logs/"
reg /v task_manager_file_dir /d "$work/tasks/"
reg /v json_events /t REG_DWORD /d 1
# Small enough that the file rotates several times, large enough that its five files keep
# every record: the sender must follow the rotations.
reg /v json_events_max_bytes /t REG_DWORD /d 100000
"$velmora" task add --name Fleet --list "$work/list.xml" >/dev/null || fail "task add"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The page's rules with this test's paths, target and port.
{
	echo "global(workDirectory=\"$work/collector/work\")"
	sed -e "s|port=\"514\"|port=\"$port\" address=\"127.0.0.1\"|" \
		-e "s|/var/log/velmora-fleet/|$work/collector/out/|" "$fleet/vl-events-collector.conf"
} >"$work/collector/rsyslog.conf"
{
	echo "global(workDirectory=\"$work/sender/work\")"
	sed -e "s|/var/log/velmora/vl_events.json|$work/logs/vl_events.json|" \
		-e "s|target=\"logs.example.net\" port=\"514\"|target=\"127.0.0.1\" port=\"$port\"|" "$fleet/vl-events-rsyslog.conf"
} >"$work/sender/rsyslog.conf"
grep -q "$work/logs/vl_events.json" "$work/sender/rsyslog.conf" && grep -q "127.0.0.1" "$work/sender/rsyslog.conf" ||
	fail "the sender rule no longer has the file and target this test replaces"
grep -q "$port" "$work/collector/rsyslog.conf" || fail "the collector rule no longer has the port this test replaces"

start_rsyslogd() {
	"$rsyslogd" -n -f "$work/$1/rsyslog.conf" -i "$work/$1/rsyslogd.pid" >"$work/$1/rsyslogd.err" 2>&1 &
	pids+=($!)
}
start_rsyslogd collector
wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "the collector does not listen on $port"
start_rsyslogd sender

completions() { cat "$work/logs/vl_service.log" 2>/dev/null | grep -c "Completion of the task Fleet"; }
more_completions() { [ "$(completions)" -gt "$1" ]; }
run_service() {
	local before
	before=$(completions)
	"$service" >/dev/null 2>&1 &
	local pid=$!
	pids+=($pid)
	wait_for 30 more_completions "$before" || fail "the service did not complete its task"
	kill -TERM "$pid"
	wait "$pid" || fail "the service did not end cleanly"
}
run_service
run_service

[ -e "$work/logs/vl_events.json.2" ] || fail "the event file did not rotate"
[ ! -e "$work/logs/vl_events.json.4" ] || fail "the event file rotated so often that records are gone"
cat $(ls -r "$work"/logs/vl_events.json.*) "$work/logs/vl_events.json" >"$work/sent.json"
records=$(wc -l <"$work/sent.json")
[ "$records" -ge 304 ] || fail "the event files hold $records records, not two runs' worth"
collected() { [ "$(cat "$work"/collector/out/*.json 2>/dev/null | wc -l)" -ge "$records" ]; }
wait_for 60 collected || fail "$(cat "$work"/collector/out/*.json 2>/dev/null | wc -l) of $records records arrived"
sleep 1  # a record that came twice would come now

python3 - "$work/sent.json" "$work"/collector/out/*.json <<'PY' || fail "the collected records differ from the event file"
import json, sys
sent = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
files = sys.argv[2:]
if len(files) != 1:
    sys.exit(f"records in {len(files)} host files, not one: {files}")
got = []
for number, line in enumerate(open(files[0], encoding="utf-8"), 1):
    try:
        got.append(json.loads(line))
    except ValueError as error:
        sys.exit(f"line {number} of the collected file is no JSON ({error}): {line!r}")
sequences = [record["event"]["sequence"] for record in got]
if sorted(sequences) != list(range(1, len(sent) + 1)):
    missing = set(range(1, len(sent) + 1)) - set(sequences)
    twice = {s for s in sequences if sequences.count(s) > 1}
    sys.exit(f"sequences: {len(sequences)} collected of {len(sent)}, missing {sorted(missing)[:10]}, twice {sorted(twice)[:10]}")
by_sequence = {record["event"]["sequence"]: record for record in got}
for record in sent:
    if by_sequence[record["event"]["sequence"]] != record:
        sys.exit(f"record {record['event']['sequence']} changed on its way:\n{record}\n{by_sequence[record['event']['sequence']]}")
actions = [record["event"]["action"] for record in sent]
if actions.count("service_started") != 2 or actions.count("changed") != 300:
    sys.exit(f"unexpected actions: {sorted(set(actions))}, {actions.count('changed')} changed")
print(f"{len(got)} records collected once each, sequences 1..{len(sent)} without gap")
PY
