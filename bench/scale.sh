#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# How make-list, check-list and make-list --update grow with the number of entries: one
# tree of small files, lists of its first N files for each N, wall time, peak resident
# memory, time per entry and the step from the previous size, so that a cost that is not
# linear shows as a step above the size's own. Then what the records beside the checksums
# cost the check: the list as make-list writes it against the same list without its
# directory records and attributes, checked in turns, best and median of each. A benchmark, not a test: CI does not run it.
#
# usage: bench/scale.sh [VELMORA_BINARY]   (default build/native/src/tools/velmora)
#   VELMORA_SCALE_SIZES  entry counts, rising (default "1000 10000 100000 1000000"); each
#                        a multiple of 1000
#   VELMORA_SCALE_BYTES  file sizes MIN..MAX (default 1..1024; each file takes a block)
#   VELMORA_SCALE_ALG    the lists' algorithm (default sha256)
#   VELMORA_SCALE_RUNS   turns of the check with and without the records (default 5)
#   VELMORA_BENCH_DIR    where the tree goes (default TMPDIR); all paths without blanks
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/measure.sh
source "$here/bench/measure.sh"
velmora=$(realpath -m "${1:-$here/build/native/src/tools/velmora}")
[[ -x $velmora ]] || { echo "scale.sh: no velmora binary at $velmora (pass its path)" >&2; exit 64; }
read -r -a sizes <<<"${VELMORA_SCALE_SIZES:-1000 10000 100000 1000000}"
bytes=${VELMORA_SCALE_BYTES:-1..1024}
alg=${VELMORA_SCALE_ALG:-sha256}
missing=$(install_packages time | xargs)
[[ -z $missing ]] || { echo "scale.sh: needs GNU time (apt-get install time)" >&2; exit 1; }

dir=$(mktemp -d "${VELMORA_BENCH_DIR:-${TMPDIR:-/tmp}}/velmora-scale.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export VELMORA_SYSTEM_ROOT=$dir/system
key=$dir/seal.key
"$velmora" keygen -o "$key" >/dev/null
mkdir -p "$dir/work"
cd "$dir/work"  # velmora's registry snapshot would go here

largest=${sizes[-1]}
echo "scale.sh: making $largest files of $bytes bytes in $dir"
python3 "$here/bench/make_tree.py" "$dir/tree" "$largest" "${bytes%%..*}" "${bytes##*..}"
find "$dir/tree" -type f -print0 | xargs -0 -P 4 cat >/dev/null  # into the page cache

printf '%9s %-12s %9s %9s %9s %10s %7s\n' entries command "wall s" "rss MiB" "us/entry" "list MiB" step
declare -A previous=() best=() median=()
previous_n=""
bare_lists=()
for n in "${sizes[@]}"; do
  roots=()
  for ((d = 0; d < n / 1000; d++)); do roots+=("$(printf '%s/tree/d%04d' "$dir" "$d")"); done
  list=$dir/list$n.xml
  for command in make-list check-list update; do
    case $command in
      make-list) result=$(measure "$velmora" make-list -a "$alg" --key-file "$key" -o "$list" "${roots[@]}") ;;
      check-list) result=$(measure "$velmora" check-list --key-file "$key" "$list") ;;
      update) result=$(measure "$velmora" make-list --update "$list" --key-file "$key") ;;
    esac
    if [[ $result == failed ]]; then
      printf '%9d %-12s %9s\n' "$n" "$command" failed
      continue
    fi
    read -r wall _ rss <<<"$result"
    # The step: how much more the time grew than the entry count (1.00 is linear).
    step=$(awk -v a="$wall" -v b="${previous[$command]:-0}" -v n="$n" -v m="${previous_n:-0}" \
      'BEGIN { if (b > 0 && m > 0) printf "%.2f", (a / b) / (n / m); else print "-" }')
    printf '%9d %-12s %9.2f %9.1f %9.1f %10.1f %7s\n' "$n" "$command" "$wall" "$(echo "$rss / 1024" | bc -l)" \
      "$(echo "$wall * 1000000 / $n" | bc -l)" "$(echo "$(stat -c %s "$list") / 1048576" | bc -l)" "$step"
    previous[$command]=$wall
  done
  previous_n=$n
  # The same objects without the records: make-list records no attributes, and the
  # directory records are dropped from its list before it is sealed again.
  bare=$dir/bare$n.xml
  "$velmora" make-list -a "$alg" --attributes none --key-file "$key" -o "$bare" "${roots[@]}" >/dev/null
  grep -v 'dir="1"' "$bare" >"$bare.tmp" && mv "$bare.tmp" "$bare"
  "$velmora" seal --key-file "$key" "$bare" >/dev/null
  bare_lists+=("$n")
done

# The same lists without their records: what a list of checksums alone costs to check.
runs=${VELMORA_SCALE_RUNS:-5}
printf '\n%9s %-28s %9s %9s %9s\n' entries "check-list, records vs none" "best s" "median s" ratio
for n in "${bare_lists[@]}"; do
  list=$dir/list$n.xml bare=$dir/bare$n.xml
  declare -A walls=()
  for ((r = 0; r < runs; r++)); do
    for which in list bare; do
      result=$(measure "$velmora" check-list --key-file "$key" "${!which}")
      [[ $result == failed ]] || walls[$which]="${walls[$which]:-} ${result%% *}"
    done
  done
  for which in list bare; do
    # shellcheck disable=SC2086  # the walls are words
    read -r best[$which] median[$which] < <(printf '%s\n' ${walls[$which]} | sort -g |
      awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)] }')
  done
  printf '%9d %-28s %9.3f %9.3f\n' "$n" "with the records" "${best[list]}" "${median[list]}"
  printf '%9d %-28s %9.3f %9.3f %9.2f  (median over median; goal: at most 1.15)\n' "$n" "without them" \
    "${best[bare]}" "${median[bare]}" "$(echo "${median[list]} / ${median[bare]}" | bc -l)"
  unset walls
done
