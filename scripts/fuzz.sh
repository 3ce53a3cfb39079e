#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (preset "fuzz") and runs every one of them at once for
# SECONDS (default 20) from the seeds the project's writers made. A crash, a failed
# property, a leak or a timeout saves its input under BUILD/crashes/ and makes this script
# exit non-zero. BUILD is build/fuzz, or VELMORA_FUZZ_BUILD_DIR when set.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${VELMORA_FUZZ_BUILD_DIR:-build/fuzz}
jobs=$(nproc)

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target velmora_fuzzers -j "$jobs"

fuzz_dir="$build/tests/fuzz"
crashes="$build/crashes"
work="$build/runs"
mkdir -p "$crashes"
rm -rf "$work"
mkdir -p "$work/tmp"
# Readable stacks in the sanitizers' reports.
symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
if [ -n "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; fi
# Files the targets make (the seal target's private directory) stay inside the build.
export TMPDIR="$PWD/$work/tmp"

targets=()
for seeds in "$fuzz_dir"/seeds/*/; do
  targets+=("$(basename "$seeds")")
done
[ "${#targets[@]}" -gt 0 ] || { echo "fuzz: no seed corpora in $fuzz_dir/seeds" >&2; exit 1; }

echo "== fuzzing ${targets[*]} for ${seconds} s each, in parallel"
pids=()
for target in "${targets[@]}"; do
  # New inputs go into the run's own corpus; the seeds stay as the writers made them.
  mkdir -p "$work/$target"
  "$fuzz_dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/$target-" "$work/$target" "$fuzz_dir/seeds/$target" \
    >"$work/$target.log" 2>&1 &
  pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz: $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$') runs, no finding"
  else
    failed=1
    echo "fuzz: $target FOUND A FAULT; its log ($work/$target.log) ends:" >&2
    tail -n 40 "$work/$target.log" >&2
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: reproducers under $crashes: run a target on one to see the fault again" >&2
  ls -l "$crashes" >&2
fi
exit "$failed"
