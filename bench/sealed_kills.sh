#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Kills the real `velmora task add` with SIGKILL after a random delay, many times, and
# counts the runs after which the task list and its seal do not verify (a torn pair) and
# the runs after which the next add left more than the pair behind. A benchmark, not a
# test (tests/shared/sealed_file_kill_test.cpp does the same in-process with a few
# hundred kills): CI does not run it.
#
# usage: bench/sealed_kills.sh [RUNS] [BUILD_DIR]
#   RUNS       how many killed adds (default 2000)
#   BUILD_DIR  a native build holding src/tools/velmora (default build/native)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-2000}
build=$(realpath -m "${2:-$here/build/native}")
velmora=$build/src/tools/velmora
[[ $runs =~ ^[0-9]+$ ]] || { echo "sealed_kills.sh: RUNS must be a whole number, not '$runs'" >&2; exit 64; }
[[ -x $velmora ]] || { echo "sealed_kills.sh: no $velmora; build it first" >&2; exit 66; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELMORA_SYSTEM_ROOT=$work/root VELMORA_SEAL_KEY_FILE=$work/seal.key
mkdir -p "$work/root" "$work/tasks"
printf 'bench key %s\n' "$RANDOM$RANDOM" >"$VELMORA_SEAL_KEY_FILE"
chmod 600 "$VELMORA_SEAL_KEY_FILE"
list=$work/tasks/vl_tm.xml

add() { "$velmora" task add --dir "$work/tasks/" --name "$1" --list /lists/objects.xml >/dev/null 2>&1; }
verifies() { "$velmora" verify-seal "$list" >/dev/null 2>&1; }
# Names beyond the pair (a lock file is gone once its holder has let go).
leftovers() { find "$work/tasks" -mindepth 1 ! -name vl_tm.xml ! -name vl_tm.xml.hmac | wc -l; }

add first
start=$(date +%s%N); add timing; runtime_us=$(( ($(date +%s%N) - start) / 1000 ))
torn=0 untidy=0
for ((run = 1; run <= runs; run++)); do
  add "killed$run" & pid=$!
  delay_us=$(( (RANDOM * 32768 + RANDOM) % (runtime_us + 1) ))
  sleep "$(awk -v us="$delay_us" 'BEGIN { printf "%.6f", us / 1e6 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  verifies || torn=$((torn + 1))
  add "next$run" || true
  (( $(leftovers) == 0 )) || untidy=$((untidy + 1))
  find "$work/tasks" -mindepth 1 ! -name vl_tm.xml ! -name vl_tm.xml.hmac -delete
done
echo "velmora task add killed $runs times (run time about ${runtime_us} us): torn pairs $torn, leftovers after the next add $untidy"
