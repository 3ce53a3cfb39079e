#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Soak run of VLService: the real service over a temporary system root for a given time,
# with tasks falling due at almost every tick, printing the service's resident memory,
# open descriptors and threads every minute and one summary line at the end. A
# benchmark, not a test: CI does not run it.
#
# usage: bench/soak.sh [SECONDS] [BUILD_DIR]
#   SECONDS    how long the service runs (default 3600; bench/soak.sh 600 for ten minutes)
#   BUILD_DIR  a native build holding src/service/app/VLService and src/tools/velmora
#              (default build/native); configured and built when they are missing
#   VELMORA_SOAK_SPEED  seconds of the service's clock per real second (default 1200)
#   VELMORA_SOAK_KEEP=1 keep the temporary directory (logs, lists) after the run
#
# Time: the service reads the local time through the platform's clock (CLOCK_REALTIME
# on POSIX) and ticks every 3 s of the monotonic clock. The script runs it with libfaketime
# preloaded (Debian package faketime) with the wall clock sped up and the monotonic clock left
# alone (FAKETIME_DONT_FAKE_MONOTONIC=1): the service still ticks every 3 real seconds,
# and at the default speed each tick's window spans an hour of its clock. With 24 daily
# tasks, one per hour, and a weekly task for every day, a task falls due at almost every
# tick, so the product needs no test hook for the soak.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
duration=${1:-3600}
build=$(realpath -m "${2:-$here/build/native}")
speed=${VELMORA_SOAK_SPEED:-1200}
service=$build/src/service/app/VLService
velmora=$build/src/tools/velmora

[[ $duration =~ ^[0-9]+$ ]] || { echo "soak.sh: SECONDS must be a whole number, not '$duration'" >&2; exit 64; }

# The multi-threaded variant of the library: the service ticks on a thread of its own.
find_faketime() { find /usr/lib /usr/local/lib -name libfaketimeMT.so.1 2>/dev/null | head -n 1; }
faketime=$(find_faketime)
if [[ -z $faketime ]]; then
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null 2>&1; then
    apt-get install -y faketime >/dev/null
    faketime=$(find_faketime)
  fi
  [[ -n $faketime ]] || { echo "soak.sh: needs libfaketime (apt-get install faketime)" >&2; exit 1; }
fi
if [[ ! -x $service || ! -x $velmora ]]; then
  echo "soak.sh: building VLService and velmora in $build"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j 4 --target VLService velmora >/dev/null
fi

dir=$(mktemp -d /tmp/velmora-soak.XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null || true
  [[ ${VELMORA_SOAK_KEEP:-0} == 1 ]] && echo "soak.sh: kept $dir" || rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir"/{bin,root,work,logs,tasks,lists,data}
# Copies, so that a rebuild during the run changes neither the running programs nor the
# watched files.
cp "$service" "$velmora" /bin/sh /usr/bin/env "$dir/bin/"
service=$dir/bin/VLService
velmora=$dir/bin/velmora
export VELMORA_SYSTEM_ROOT=$dir/root VELMORA_SEAL_KEY_FILE=$dir/seal.key
head -c 32 /dev/urandom | base64 >"$VELMORA_SEAL_KEY_FILE"
chmod 600 "$VELMORA_SEAL_KEY_FILE"
v() { "$velmora" "$@" >/dev/null; }

# The service's settings and a watched key with values and a sub-key.
v reg add 'HKLM\SOFTWARE\Velmora' /v log_dir /d "$dir/logs/"
v reg add 'HKLM\SOFTWARE\Velmora' /v task_manager_file_dir /d "$dir/tasks/"
v reg add 'HKLM\SOFTWARE\VelmoraSoak' /v Setting /d watched
v reg add 'HKLM\SOFTWARE\VelmoraSoak' /v Count /t REG_DWORD /d 7
v reg add 'HKLM\SOFTWARE\VelmoraSoak\Inner' /v Path /t REG_EXPAND_SZ /d '%SystemRoot%\soak'

# Three object lists of real files: generated data, configuration files of this host,
# the programs' copies with the registry key.
for i in $(seq 1 40); do head -c 262144 /dev/urandom >"$dir/data/file$i.bin"; done
v make-list -a sha256 -o "$dir/lists/data.xml" "$dir/data"
mapfile -t configs < <(find /etc -maxdepth 1 -name '*.conf' -type f -readable | sort | head -n 30)
v make-list -a md5 -o "$dir/lists/config.xml" "${configs[@]}"
v make-list -a gost -o "$dir/lists/programs.xml" "$dir/bin" 'HKLM\SOFTWARE\VelmoraSoak'

lists=(data config programs)
v task add --name "At start" --list "$dir/lists/programs.xml"
for hour in $(seq 0 23); do
  v task add --name "Hour $hour" --list "$dir/lists/${lists[hour % 3]}.xml" --freq daily --hour "$hour"
done
for day in Monday Tuesday Wednesday Thursday Friday Saturday Sunday; do
  v task add --name "$day noon" --list "$dir/lists/programs.xml" --freq weekly --day "$day" --hour 12
done

log=$dir/logs/vl_service.log
cd "$dir/work"  # the service's registry snapshot goes here
# The library itself rather than the faketime wrapper, so that $! is the service.
LD_PRELOAD=$faketime FAKETIME="+0 x$speed" FAKETIME_DONT_FAKE_MONOTONIC=1 "$service" >"$dir/service.out" 2>&1 &
pid=$!

count() { grep -a -c -- "$1" "$log" 2>/dev/null || true; }
field() { awk -v name="$1:" '$1 == name { print $2 }' "/proc/$pid/status"; }
declare -A first last most
sample() {
  local -A now=([rss]=$(field VmRSS) [fds]=$(find "/proc/$pid/fd" -mindepth 1 | wc -l) [threads]=$(field Threads))
  for k in rss fds threads; do
    [[ -n ${first[$k]:-} ]] || first[$k]=${now[$k]}
    last[$k]=${now[$k]}
    ((${now[$k]} > ${most[$k]:-0})) && most[$k]=${now[$k]}
  done
  printf 'soak %5ds  rss %6s KiB  fds %3s  threads %2s  task runs %6s  mismatches %5s  problems %s\n' \
    "$1" "${now[rss]}" "${now[fds]}" "${now[threads]}" "$(count 'Completion of the task')" \
    "$(count 'Object checksum is not correct')" "$(count 'Unable to')"
}

echo "soak: VLService pid $pid for ${duration}s at ${speed}x, log $log"
sleep 5  # past the start-up and the first tick
start=$(date +%s)
elapsed=0
while ((elapsed < duration)); do
  kill -0 "$pid" 2>/dev/null || { echo "soak: the service ended early:"; cat "$dir/service.out"; exit 1; }
  sample "$elapsed"
  sleep $((duration - elapsed < 60 ? duration - elapsed : 60))
  elapsed=$(($(date +%s) - start))
done
sample "$elapsed"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
printf 'soak summary: %ds, %s task runs, %s mismatch lines, %s problem lines; rss %s -> %s KiB (max %s); fds %s -> %s (max %s); threads %s -> %s (max %s); service exit %s\n' \
  "$elapsed" "$(count 'Completion of the task')" "$(count 'Object checksum is not correct')" "$(count 'Unable to')" \
  "${first[rss]}" "${last[rss]}" "${most[rss]}" "${first[fds]}" "${last[fds]}" "${most[fds]}" \
  "${first[threads]}" "${last[threads]}" "${most[threads]}" "$status"
