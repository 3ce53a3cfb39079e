#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times `velmora check-list` of two builds over the same generated trees, in one run (the
# machine drifts, so only figures of the same run compare): a list of many small files,
# where any cost per object shows, and a list of large files, where reading dominates.
# BEFORE is a build without the per-object counting, summary and JSON report, AFTER one
# with them; AFTER runs in text mode and with --format json. Prints the best processor
# time (user + system) of each and AFTER's extra time in percent of BEFORE's; processor
# time, since on a shared machine the wall clock also counts other people's work.
#
# usage: bench/check_list_verdicts.sh BEFORE_VELMORA AFTER_VELMORA   (paths without blanks)
#   VELMORA_BENCH_SMALL  number of small files (default 100000, 64..4096 bytes each)
#   VELMORA_BENCH_LARGE  number of large files (default 2000, 1..8 MiB each)
#   VELMORA_BENCH_ALG    the lists' algorithm (default crc32: the cheapest hash, so that
#                        the cost of reporting weighs the most)
#   VELMORA_BENCH_RUNS   timed runs per command, the fastest counts (default 3)
#   VELMORA_BENCH_DIR    where the trees go (default: a new directory under TMPDIR); the
#                        large tree needs about 4.5 MiB per file
set -euo pipefail

before=${1:-}
after=${2:-}
[[ -x $before && -x $after ]] || {
  echo "usage: check_list_verdicts.sh BEFORE_VELMORA AFTER_VELMORA" >&2
  exit 64
}
# The runs start in a directory of their own (check-list writes its registry snapshot there).
before=$(realpath "$before")
after=$(realpath "$after")
small=${VELMORA_BENCH_SMALL:-100000}
large=${VELMORA_BENCH_LARGE:-2000}
alg=${VELMORA_BENCH_ALG:-crc32}
runs=${VELMORA_BENCH_RUNS:-3}

dir=$(mktemp -d "${VELMORA_BENCH_DIR:-${TMPDIR:-/tmp}}/velmora-verdicts.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export VELMORA_SYSTEM_ROOT=$dir/system
key=$dir/seal.key
"$after" keygen -o "$key"
mkdir -p "$dir/work"

# Small files of 64..4096 bytes, large files of 1..8 MiB, 1000 per directory.
python3 "$(dirname "$0")/make_tree.py" "$dir/small" "$small" 64 4096
python3 "$(dirname "$0")/make_tree.py" "$dir/large" "$large" $((1 << 20)) $((8 << 20))

for tree in small large; do
  "$after" make-list -a "$alg" --key-file "$key" -o "$dir/$tree.xml" "$dir/$tree" >/dev/null
done

# Processor time of one run in seconds, or "failed"; check-list exits 0 here, as every
# object matches.
run_time() {
  (cd "$dir/work" && /usr/bin/time -f '%U + %S' -o "$dir/time" "$@" >/dev/null 2>&1) || { echo failed; return; }
  bc -l <"$dir/time"
}

# The smaller of the best time so far ($1, empty at first) and one more run of the rest.
best() {
  local so_far=$1 time
  shift
  time=$(run_time "$@")
  if [[ $time == failed ]]; then
    echo "check_list_verdicts.sh: failed: $*" >&2
    exit 1
  fi
  if [[ -z $so_far ]] || (($(echo "$time < $so_far" | bc -l))); then echo "$time"; else echo "$so_far"; fi
}

printf '%-7s %8s %8s %8s %10s %10s %10s\n' list objects "before" "after" extra "json" extra
for tree in small large; do
  list=$dir/$tree.xml
  best '' "$before" check-list --key-file "$key" "$list" >/dev/null  # the files into the page cache
  t_before='' t_after='' t_json=''
  # The commands take turns, so that a drifting machine slows each alike.
  for ((i = 0; i < runs; i++)); do
    t_before=$(best "$t_before" "$before" check-list --key-file "$key" "$list")
    t_after=$(best "$t_after" "$after" check-list --key-file "$key" "$list")
    t_json=$(best "$t_json" "$after" check-list --key-file "$key" --format json "$list")
  done
  count=$([[ $tree == small ]] && echo "$small" || echo "$large")
  printf '%-7s %8d %8.3f %8.3f %+9.1f%% %10.3f %+9.1f%%\n' "$tree" "$count" "$t_before" "$t_after" \
    "$(echo "($t_after - $t_before) * 100 / $t_before" | bc -l)" "$t_json" \
    "$(echo "($t_json - $t_before) * 100 / $t_before" | bc -l)"
done
