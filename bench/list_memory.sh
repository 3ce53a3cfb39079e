#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check-list over lists of growing size, for one or more velmora binaries side by side
# (say the one before a change and the one after): wall time, peak resident memory and
# its ratio to the list file's size; then, when the stop benchmark is given, the seal
# check, the reading and the stop latency on the largest list. A benchmark, not a test.
#
# usage: bench/list_memory.sh VELMORA_BINARY[,CHECK_LIST_OPTION...]... [-- LIST_STOP_BENCH]
#   e.g. bench/list_memory.sh old/velmora new/velmora new/velmora,-j,1 -- new/velmora_list_stop_bench
#   VELMORA_SCALE_SIZES  entry counts, rising (default "1000 10000 100000 1000000"),
#                        each a multiple of 1000
#   VELMORA_BENCH_DIR    where the tree goes (default TMPDIR); all paths without blanks
# The lists are made by the first binary; every binary checks the same lists.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/measure.sh
source "$here/bench/measure.sh"
binaries=()
stop_bench=""
while (($#)); do
  if [[ $1 == -- ]]; then stop_bench=$(realpath -m "$2"); break; fi
  binaries+=("$(realpath -m "${1%%,*}")${1#"${1%%,*}"}")  # the path made absolute, the options as given
  shift
done
((${#binaries[@]})) || { echo "usage: bench/list_memory.sh VELMORA_BINARY... [-- LIST_STOP_BENCH]" >&2; exit 64; }
for b in "${binaries[@]}"; do [[ -x ${b%%,*} ]] || { echo "list_memory.sh: no binary at ${b%%,*}" >&2; exit 64; }; done
read -r -a sizes <<<"${VELMORA_SCALE_SIZES:-1000 10000 100000 1000000}"
[[ -z $(install_packages time) ]] || { echo "list_memory.sh: needs GNU time (apt-get install time)" >&2; exit 1; }

dir=$(mktemp -d "${VELMORA_BENCH_DIR:-${TMPDIR:-/tmp}}/velmora-lists.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export VELMORA_SYSTEM_ROOT=$dir/system
key=$dir/seal.key
first=${binaries[0]%%,*}
"$first" keygen -o "$key" >/dev/null
mkdir -p "$dir/work"
cd "$dir/work"

python3 "$here/bench/make_tree.py" "$dir/tree" "${sizes[-1]}" 1 1024
find "$dir/tree" -type f -print0 | xargs -0 -P 4 cat >/dev/null  # into the page cache

printf '%9s %10s %-28s %9s %9s %9s\n' entries "list MiB" binary "wall s" "rss MiB" "rss/list"
for n in "${sizes[@]}"; do
  roots=()
  for ((d = 0; d < n / 1000; d++)); do roots+=("$(printf '%s/tree/d%04d' "$dir" "$d")"); done
  list=$dir/list$n.xml
  "$first" make-list -a sha256 --key-file "$key" -o "$list" "${roots[@]}" >/dev/null
  list_kib=$(($(stat -c %s "$list") / 1024))
  for b in "${binaries[@]}"; do
    IFS=, read -r -a run <<<"$b"
    label=$(basename "${run[0]}")${run[1]:+ ${run[*]:1}}
    result=$(measure "${run[0]}" check-list --key-file "$key" "${run[@]:1}" "$list")
    if [[ $result == failed ]]; then printf '%9d %10s %-28s %9s\n' "$n" "" "$label" failed; continue; fi
    read -r wall _ rss <<<"$result"
    printf '%9d %10.1f %-28s %9.2f %9.1f %9.2f\n' "$n" "$(echo "$list_kib / 1024" | bc -l)" "$label" \
      "$wall" "$(echo "$rss / 1024" | bc -l)" "$(echo "$rss / $list_kib" | bc -l)"
  done
done
[[ -z $stop_bench ]] || "$stop_bench" "$dir/list${sizes[-1]}.xml" "$key"
