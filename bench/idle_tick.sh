#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The CPU that an idle VLService spends per tick: a sealed task list of ten tasks of which
# none falls due (daily ones at another hour, weekly ones on another day), the service
# running under a temporary system root. A benchmark, not a test: CI does not run it.
#
# usage: bench/idle_tick.sh [BUILD_DIR]
#   BUILD_DIR  a native build holding src/service/app/VLService and src/tools/velmora
#              (default build/native)
#   VELMORA_BENCH_TASKS         tasks in the list (default 10)
#   VELMORA_BENCH_IDLE_SECONDS  how long the service runs after its start-up (default 30)
#   VELMORA_BENCH_RUNS          runs, each with a service of its own; the best is the figure
#                               (default 3), since others' work on a shared machine only adds
#
# Goal: at most 0.5 ms of CPU per tick.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/measure.sh
source "$here/bench/measure.sh"
build=$(realpath -m "${1:-$here/build/native}")
service=$build/src/service/app/VLService
velmora=$build/src/tools/velmora
tasks=${VELMORA_BENCH_TASKS:-10}
idle=${VELMORA_BENCH_IDLE_SECONDS:-30}
runs=${VELMORA_BENCH_RUNS:-3}
for program in "$service" "$velmora"; do
  [[ -x $program ]] || { echo "idle_tick.sh: no $program (build the native preset or pass BUILD_DIR)" >&2; exit 64; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-idle.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export VELMORA_SEAL_KEY_FILE=$dir/seal.key
"$velmora" keygen -o "$VELMORA_SEAL_KEY_FILE" >/dev/null
export VELMORA_SYSTEM_ROOT=$dir/root
mkdir -p "$VELMORA_SYSTEM_ROOT/logs" "$VELMORA_SYSTEM_ROOT/tasks"
"$velmora" reg add 'HKLM\SOFTWARE\Velmora' /v log_dir /d "$VELMORA_SYSTEM_ROOT/logs/" /f >/dev/null
"$velmora" reg add 'HKLM\SOFTWARE\Velmora' /v task_manager_file_dir /d "$VELMORA_SYSTEM_ROOT/tasks/" /f >/dev/null
"$velmora" make-list -a sha256 -o "$dir/list.xml" "$VELMORA_SEAL_KEY_FILE" >/dev/null

# Twelve hours and three days away, so that no task falls due during a run.
hour=$(((10#$(date +%H) + 12) % 24))
day=$(date -d '+3 days' +%A)
for ((i = 1; i <= tasks; i++)); do
  if ((i % 2)); then when=(--freq daily --hour "$hour"); else when=(--freq weekly --day "$day" --hour "$hour"); fi
  "$velmora" task add --name "Task $i" --list "$dir/list.xml" "${when[@]}" >/dev/null
done

best=
for ((run = 1; run <= runs; run++)); do
  ms=$(idle_tick_ms "$service" "$VELMORA_SYSTEM_ROOT" "$idle")
  echo "run $run: $ms ms"
  if [[ -z $best ]] || (($(echo "$ms < $best" | bc -l))); then best=$ms; fi
done
printf 'idle tick: %.3f ms CPU per tick with %d tasks none due, best of %d runs of %d s (goal: at most 0.5 ms)\n' \
  "$best" "$tasks" "$runs" "$idle"
