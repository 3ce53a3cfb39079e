#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The emulated registry at scale, in one run: make-list and check-list over lists of
# registry-key entries of growing count in a hive that also holds one large key, and the
# CPU that an idle VLService spends per tick with and without that large key in its hive.
# A benchmark, not a test: CI does not run it.
#
# usage: bench/registry.sh [BUILD_DIR]
#   BUILD_DIR  a native build holding src/service/app/VLService and src/tools/velmora
#              (default build/native)
#   VELMORA_BENCH_KEYS          key counts to list (default "200 2000 20000"); the first is the
#                               base of the ratios
#   VELMORA_BENCH_BALLAST       values of the large key HKLM\SOFTWARE\Ballast (default 10000)
#   VELMORA_BENCH_IDLE_SECONDS  how long each idle service runs after its start-up (default 30)
#
# Goals: the time for N keys grows about linearly (2,000 keys under 20 times 200 keys),
# and the idle tick's CPU does not grow with the large key (at most 0.5 ms a tick).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/measure.sh
source "$here/bench/measure.sh"
build=$(realpath -m "${1:-$here/build/native}")
service=$build/src/service/app/VLService
velmora=$build/src/tools/velmora
read -r -a counts <<<"${VELMORA_BENCH_KEYS:-200 2000 20000}"
ballast=${VELMORA_BENCH_BALLAST:-10000}
idle=${VELMORA_BENCH_IDLE_SECONDS:-30}
for program in "$service" "$velmora"; do
  [[ -x $program ]] || { echo "registry.sh: no $program (build the native preset or pass BUILD_DIR)" >&2; exit 64; }
done

dir=$(mktemp -d /tmp/velmora-registry.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export VELMORA_SEAL_KEY_FILE=$dir/seal.key
head -c 32 /dev/urandom | base64 >"$VELMORA_SEAL_KEY_FILE"
chmod 600 "$VELMORA_SEAL_KEY_FILE"

# hive ROOT KEYS BALLAST: writes ROOT/registry/HKEY_LOCAL_MACHINE.reg by hand, in the
# hive's own syntax: the service's settings, KEYS keys of four values each below
# SOFTWARE\Scale, and BALLAST values in SOFTWARE\Ballast.
hive() {
  local root=$1
  mkdir -p "$root/registry" "$root/logs" "$root/tasks"
  awk -v root="$root" -v keys="$2" -v ballast="$3" 'BEGIN {
    print "REGEDIT4\n\n[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
    print "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ballast]"
    for (i = 0; i < ballast; i++) printf "\"value%05d\"=\"ballast text number %d\"\n", i, i
    print "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Scale]\n"
    for (i = 0; i < keys; i++) {
      printf "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Scale\\K%05d]\n", i
      printf "\"Name\"=\"key %d\"\n\"Count\"=dword:%08x\n\"Path\"=hex(2):25,00\n\"Flag\"=dword:00000001\n\n", i, i
    }
    print "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora]"
    printf "\"log_dir\"=\"%s/logs/\"\n\"task_manager_file_dir\"=\"%s/tasks/\"\n\n", root, root
  }' >"$root/registry/HKEY_LOCAL_MACHINE.reg"
}

seconds() { echo "$2 - $1" | bc -l; }
now() { date +%s.%N; }

echo "registry.sh: hive with a ${ballast}-value key; times in seconds"
printf '%8s %12s %12s\n' keys make-list check-list
declare -A made checked
for n in "${counts[@]}"; do
  root=$dir/keys$n
  hive "$root" "$n" "$ballast"
  export VELMORA_SYSTEM_ROOT=$root
  mapfile -t keys < <(for ((i = 0; i < n; i++)); do printf 'HKLM\\SOFTWARE\\Scale\\K%05d\n' "$i"; done)
  mkdir -p "$root/work"
  cd "$root/work"  # the registry snapshot goes to the working directory
  start=$(now)
  "$velmora" make-list -a sha256 -o "$root/list.xml" "${keys[@]}" >/dev/null
  made[$n]=$(seconds "$start" "$(now)")
  start=$(now)
  "$velmora" check-list "$root/list.xml" >/dev/null 2>&1
  checked[$n]=$(seconds "$start" "$(now)")
  printf '%8d %12.3f %12.3f\n' "$n" "${made[$n]}" "${checked[$n]}"
done
base=${counts[0]}
for n in "${counts[@]:1}"; do
  printf 'ratio %d/%d keys: make-list %.1f, check-list %.1f (linear: %.1f)\n' "$n" "$base" \
    "$(echo "${made[$n]} / ${made[$base]}" | bc -l)" "$(echo "${checked[$n]} / ${checked[$base]}" | bc -l)" \
    "$(echo "$n / $base" | bc -l)"
done

# idle_tick BALLAST: ten tasks none of which falls due, the service running for `idle`
# seconds after its start-up; prints the CPU milliseconds per 3-second tick.
idle_tick() {
  local root=$dir/idle$1 hour
  hive "$root" 0 "$1"
  export VELMORA_SYSTEM_ROOT=$root
  "$velmora" make-list -a sha256 -o "$root/list.xml" "$VELMORA_SEAL_KEY_FILE" >/dev/null
  # Twelve hours away, so that no task falls due during the run.
  hour=$(((10#$(date +%H) + 12) % 24))
  for i in $(seq 1 10); do
    "$velmora" task add --name "Task $i" --list "$root/list.xml" --freq daily --hour "$hour" >/dev/null
  done
  idle_tick_ms "$service" "$root" "$idle"
}

with=$(idle_tick "$ballast")
without=$(idle_tick 0)
printf 'idle tick: %.3f ms CPU with a %d-value key in the hive, %.3f ms without (goal: at most 0.5 ms)\n' \
  "$with" "$ballast" "$without"
