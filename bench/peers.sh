#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Velmora beside the tools that do the same job (make a baseline of file checksums, then
# check the files against it) on the same trees, in one run, page cache warm: many small
# files, fewer large ones and, unless turned off, a copy of /usr/lib. For each tree,
# algorithm and phase it prints the best and median wall time, CPU time and peak resident
# memory of every tool (the tools take turns, a run each per round) and the ratio of the
# fastest peer's wall time to Velmora's (above 1: Velmora is faster),
# and beside it the machine's compute limit: the time the fastest serial hasher takes over
# the tree's bytes in one stream, divided by the cores, and its per-file floor: the time
# bench/file_floor.cpp takes to open, examine, read and hash every file on every core,
# doing nothing else; on the large tree also how check-list scales from 1 to 8
# workers and to every core. The strongest peer here is rhash under xargs -P (its hashes
# are the fastest, and the processes share no descriptor table), in batches of two per
# core.
# A benchmark, not a test: CI does not run it. Run as root, it installs the peers it needs
# (aide, hashdeep, rhash, GNU time) and names those it could not find.
#
# usage: bench/peers.sh [VELMORA_BINARY]   (default build/native/src/tools/velmora)
#   VELMORA_BENCH_SMALL    files of 1..16 KiB in the small tree (default 100000)
#   VELMORA_BENCH_LARGE    files of 1..8 MiB in the large tree (default 2000, about 9.5 GB)
#   VELMORA_BENCH_USR_LIB  0 leaves out the copy of /usr/lib (default 1)
#   VELMORA_BENCH_ALGS     the algorithms (default "sha256 md5 sha512")
#   VELMORA_BENCH_WORKERS  workers of the parallel peers (default: the number of cores)
#   VELMORA_BENCH_RUNS     runs per command, the fastest counts, the median is shown (default 1)
#   VELMORA_BENCH_SERIAL   0 leaves out the one-worker rows (velmora -j 1, aide, hashdeep -j0,
#                          the plain *sum tools, rhash): on many cores they are never the
#                          fastest, and they take most of the run (default 1)
#   VELMORA_BENCH_DIR      where the trees go (default TMPDIR); all paths without blanks
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/measure.sh
source "$here/bench/measure.sh"
velmora=$(realpath -m "${1:-$here/build/native/src/tools/velmora}")
[[ -x $velmora ]] || { echo "peers.sh: no velmora binary at $velmora (pass its path)" >&2; exit 64; }
small=${VELMORA_BENCH_SMALL:-100000}
large=${VELMORA_BENCH_LARGE:-2000}
usr_lib=${VELMORA_BENCH_USR_LIB:-1}
read -r -a algs <<<"${VELMORA_BENCH_ALGS:-sha256 md5 sha512}"
workers=${VELMORA_BENCH_WORKERS:-$(nproc)}
runs=${VELMORA_BENCH_RUNS:-1}
serial=${VELMORA_BENCH_SERIAL:-1}

missing=$(install_packages aide hashdeep rhash time | xargs)
[[ -z $missing ]] || echo "peers.sh: not installed, so left out: $missing"
[[ -x /usr/bin/time ]] || { echo "peers.sh: needs GNU time (apt-get install time)" >&2; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }

dir=$(mktemp -d "${VELMORA_BENCH_DIR:-${TMPDIR:-/tmp}}/velmora-peers.XXXXXX")
trap 'rm -rf "$dir"' EXIT
export VELMORA_SYSTEM_ROOT=$dir/system
key=$dir/seal.key
"$velmora" keygen -o "$key" >/dev/null
mkdir -p "$dir/work" "$dir/out"
cd "$dir/work"  # velmora's registry snapshot would go here

# rhash's option for a velmora algorithm, empty when rhash has none.
rhash_option() {
  case $1 in
    md4 | md5 | sha1 | sha256 | sha384 | sha512 | crc32 | tiger) echo "--$1" ;;
    gost) echo "--gost94" ;;
  esac
}

# Runs a command line `runs` times (or N, the second argument); prints the fastest run's
# "WALL CPU RSS" or "failed".
best_of() {
  local best="" result times=${2:-$runs} r
  for ((r = 0; r < times; r++)); do
    result=$(eval measure "$1")
    [[ $result == failed ]] && { echo failed; return; }
    if [[ -z $best ]] || (($(echo "${result%% *} < ${best%% *}" | bc -l))); then best=$result; fi
  done
  echo "$best"
}

best_of_at_least_3() { best_of "$1" $((runs > 3 ? runs : 3)); }

echo "peers.sh: making the trees in $dir"
python3 "$here/bench/make_tree.py" "$dir/small" "$small" 1024 16384
python3 "$here/bench/make_tree.py" "$dir/large" "$large" $((1 << 20)) $((8 << 20))
trees=(small large)
if [[ $usr_lib == 1 ]]; then
  cp -a /usr/lib "$dir/usr_lib"
  trees+=(usr_lib)
fi
# The new trees written back to disk first, so that no write-back runs under the timings.
sync

# The fastest serial hasher of each algorithm, in bytes per second: velmora hash, openssl
# dgst, rhash and ALGsum over one file of 1 GiB in the page cache, the best run of each.
declare -A serial_rate=() serial_tool=()
head -c $((1 << 30)) /dev/urandom >"$dir/stream.bin"
for alg in "${algs[@]}"; do
  for line in "$velmora hash -a $alg" "openssl dgst -$alg" "rhash $(rhash_option "$alg")" "${alg}sum"; do
    [[ $line != "rhash " ]] && have "${line%% *}" || continue
    result=$(best_of_at_least_3 "$line $dir/stream.bin")
    [[ $result == failed ]] && continue
    rate=$(echo "$((1 << 30)) / ${result%% *}" | bc -l)
    if [[ -z ${serial_rate[$alg]:-} ]] || (($(echo "$rate > ${serial_rate[$alg]}" | bc -l))); then
      serial_rate[$alg]=$rate serial_tool[$alg]=${line%% *}
    fi
  done
  [[ -n ${serial_rate[$alg]:-} ]] || continue
  printf 'peers.sh: fastest serial %s: %s, %.0f MB/s\n' "$alg" "$(basename "${serial_tool[$alg]}")" \
    "$(echo "${serial_rate[$alg]} / 1000000" | bc -l)"
done
rm -f "$dir/stream.bin"

# The per-file floor: bench/file_floor.cpp opens, examines, reads and hashes every file of
# a tree on every core and does nothing else, so no checker can be faster here by more
# than what it saves on those steps.
floor_bin=$dir/file_floor
if ! c++ -O2 -std=c++20 -o "$floor_bin" "$here/bench/file_floor.cpp" -lcrypto -pthread 2>/dev/null; then
  echo "peers.sh: cannot build bench/file_floor.cpp (it needs c++ and libssl-dev): no per-file floor"
  floor_bin=""
fi

# One process of a parallel checksum tool: writes a part file of its own, so that no two
# processes' lines interleave.
cat >"$dir/part.sh" <<'EOF'
tool=$1 parts=$2
shift 2
exec "$tool" "$@" >"$(mktemp -p "$parts")"
EOF

# Velmora's worker option, where this build has one.
velmora_rows=("velmora")
if "$velmora" check-list --help 2>&1 | grep -q -- '-j N'; then
  ((serial)) && velmora_rows=("velmora -j 1" "velmora")
else
  echo "peers.sh: this velmora has no -j option: it runs one worker"
fi

# The command line of TOOL for PHASE (make or check) of ALG over TREE; empty when the tool
# cannot do it. Outputs go to $dir/out/TOOL-ALG.
command_for() {
  local tool=$1 phase=$2 alg=$3 tree=$4 files=$5 out
  out=$dir/out/${tool// /_}-$alg
  local per=$((files / (4 * workers) > 0 ? files / (4 * workers) : 1))  # files per parallel process
  case $tool in
    velmora*)
      local jobs=""
      [[ $tool == "velmora -j 1" ]] && jobs="-j 1"
      if [[ $phase == make ]]; then
        echo "$velmora make-list $jobs -a $alg --key-file $key --force --keep-going -o $out.xml $tree"
      else
        echo "$velmora check-list $jobs --key-file $key $out.xml"
      fi ;;
    aide*)
      have aide || return 0
      local w=${tool#aide -W }
      [[ $tool == aide ]] && w=1
      printf 'database_in=file:%s.db\ndatabase_out=file:%s.db.new\ngzip_dbout=no\nH = %s\n%s H\n' \
        "$out" "$out" "$alg" "$tree" >"$out.conf"
      if [[ $phase == make ]]; then
        echo "bash -c 'aide --init --workers=$w -c $out.conf && mv $out.db.new $out.db'"
      else
        echo "aide --check --workers=$w -c $out.conf"
      fi ;;
    hashdeep*)
      have hashdeep && [[ $alg != sha512 ]] || return 0  # hashdeep has no SHA-512
      local j=${tool#hashdeep -j}
      if [[ $phase == make ]]; then
        echo "bash -c 'hashdeep -c $alg -r -j $j $tree >$out.txt'"
      else
        echo "hashdeep -a -k $out.txt -r -j $j $tree"
      fi ;;
    *sum)
      if [[ $phase == make ]]; then
        echo "bash -c 'find $tree -type f -print0 | xargs -0 ${alg}sum >$out.txt'"
      else
        echo "${alg}sum -c --quiet $out.txt"
      fi ;;
    *"sum -P"*)
      if [[ $phase == make ]]; then
        # Each run starts with an empty folder: the part files of earlier runs would be checked too.
        echo "bash -c 'rm -rf $out.parts && mkdir $out.parts && find $tree -type f -print0 | xargs -0 -P $workers -n $per sh $dir/part.sh ${alg}sum $out.parts'"
      else
        echo "bash -c 'find $out.parts -type f -print0 | xargs -0 -P $workers -n 1 ${alg}sum -c --quiet'"
      fi ;;
    rhash)
      have rhash && [[ -n $(rhash_option "$alg") ]] || return 0
      if [[ $phase == make ]]; then
        echo "bash -c 'rhash $(rhash_option "$alg") -r $tree >$out.txt'"
      else
        echo "rhash -c --skip-ok $(rhash_option "$alg") $out.txt"  # without it rhash tries every hash of that length
      fi ;;
    "rhash -P"*)
      have rhash && [[ -n $(rhash_option "$alg") ]] || return 0
      if [[ $phase == make ]]; then
        local batch=$((files / (2 * workers) > 0 ? files / (2 * workers) : 1))  # two batches per core
        echo "bash -c 'rm -rf $out.parts && mkdir $out.parts && find $tree -type f -print0 | xargs -0 -P $workers -n $batch sh $dir/part.sh rhash $out.parts $(rhash_option "$alg")'"
      else
        echo "bash -c 'find $out.parts -type f -print0 | xargs -0 -P $workers -n 1 rhash -c --skip-ok $(rhash_option "$alg")'"
      fi ;;
  esac
}

# How check-list scales with its workers over a list: speed-up over one worker and its
# share of linear (goal: at least 70 % up to 8 workers).
scaling() {
  local list=$1 one="" n result w
  "$velmora" check-list --help 2>&1 | grep -q -- '-j N' || return 0
  printf '\nscaling: check-list -j N over %s\n%-8s %9s %9s %10s\n' "$(basename "$list")" workers "wall s" speed-up "of linear"
  for n in 1 2 4 8 "$workers"; do
    result=$(best_of "$velmora check-list -j $n --key-file $key $list")
    [[ $result == failed ]] && { echo "$n failed"; continue; }
    w=${result%% *}
    [[ -n $one ]] || one=$w
    printf '%-8s %9.2f %9.2f %9.0f%%\n' "$n" "$w" "$(echo "$one / $w" | bc -l)" "$(echo "100 * $one / $w / $n" | bc -l)"
  done
}

for tree in "${trees[@]}"; do
  path=$dir/$tree
  files=$(find "$path" -type f | wc -l)
  bytes=$(find "$path" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }')
  echo
  echo "== $tree: $files files, $(du -sh --apparent-size "$path" | cut -f1)B"
  find "$path" -type f -print0 | xargs -0 -P 4 cat >/dev/null  # into the page cache
  find "$path" -type f >"$dir/out/$tree.names"
  for alg in "${algs[@]}"; do
    limit="" floor=""
    [[ -n ${serial_rate[$alg]:-} ]] && limit=$(echo "$bytes / ${serial_rate[$alg]} / $(nproc)" | bc -l)
    if [[ -n $floor_bin ]]; then
      floor=$(best_of_at_least_3 "$floor_bin $dir/out/$tree.names $alg $workers")
      [[ $floor == failed ]] && floor="" || floor=${floor%% *}
    fi
    peers=("aide -W $workers" "hashdeep -j$workers" "${alg}sum -P $workers" "rhash -P $workers")
    ((serial)) && peers=("aide" "aide -W $workers" "hashdeep -j0" "hashdeep -j$workers" "${alg}sum"
                         "${alg}sum -P $workers" "rhash" "rhash -P $workers")
    for phase in make check; do
      printf '\n%s %s %s (compute limit %s s, per-file floor %s s)\n%-22s %9s %9s %9s %9s\n' "$tree" "$alg" \
        "$([[ $phase == make ]] && echo baseline || echo check)" "$([[ -n $limit ]] && printf '%.3f' "$limit" || echo -)" \
        "$([[ -n $floor ]] && printf '%.3f' "$floor" || echo -)" tool "best s" "median s" "cpu s" "rss MiB"
      tools=() lines=()
      for tool in "${velmora_rows[@]}" "${peers[@]}"; do
        line=$(command_for "$tool" "$phase" "$alg" "$path" "$files")
        [[ -n $line ]] || continue
        tools+=("$tool") lines+=("$line")
      done
      # The tools take turns, one run each per round, so that a host whose load drifts
      # slows every tool alike; each keeps its best run, and its median is shown beside.
      declare -A best=() walls=() median=()
      for ((r = 0; r < runs; r++)); do
        for i in "${!tools[@]}"; do
          tool=${tools[i]}
          [[ ${best[$tool]:-} != failed ]] || continue
          result=$(eval measure "${lines[i]}")
          if [[ $result == failed ]]; then
            best[$tool]=failed
            continue
          fi
          walls[$tool]="${walls[$tool]:-} ${result%% *}"
          if [[ -z ${best[$tool]:-} ]] || (($(echo "${result%% *} < ${best[$tool]%% *}" | bc -l))); then
            best[$tool]=$result
          fi
        done
      done
      fastest="" fastest_peer="" fastest_median=""
      for tool in "${tools[@]}"; do
        if [[ ${best[$tool]} == failed ]]; then
          printf '%-22s %9s\n' "$tool" failed
          continue
        fi
        read -r w c m <<<"${best[$tool]}"
        # shellcheck disable=SC2086  # the walls are words
        median[$tool]=$(printf '%s\n' ${walls[$tool]} | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
        printf '%-22s %9.3f %9.3f %9.2f %9.1f\n' "$tool" "$w" "${median[$tool]}" "$c" "$(echo "$m / 1024" | bc -l)"
        [[ $tool == velmora* ]] && continue
        if [[ -z $fastest ]] || (($(echo "$w < $fastest" | bc -l))); then fastest=$w fastest_peer=$tool; fi
        if [[ -z $fastest_median ]] || (($(echo "${median[$tool]} < $fastest_median" | bc -l))); then
          fastest_median=${median[$tool]}
        fi
      done
      for row in "${velmora_rows[@]}"; do
        [[ -n ${median[$row]:-} && -n $fastest ]] || continue
        w=${best[$row]%% *}
        printf '=> %s: fastest peer %s %.3f s / %s %.3f s = %.2f, medians %.2f (goal: at least 1.3)' \
          "$tree $alg $phase" "$fastest_peer" "$fastest" "$row" "$w" "$(echo "$fastest / $w" | bc -l)" \
          "$(echo "$fastest_median / ${median[$row]}" | bc -l)"
        [[ -z $limit ]] || printf '; compute limit %.3f s, %s at %.2f of it (or: within 1.15)' "$limit" "$row" \
          "$(echo "$w / $limit" | bc -l)"
        [[ -z $floor ]] || printf '; per-file floor %.3f s (%.2f of the fastest peer), %s at %.2f of it' "$floor" \
          "$(echo "$fastest / $floor" | bc -l)" "$row" "$(echo "$w / $floor" | bc -l)"
        echo
      done
      unset best walls median
    done
  done
  [[ $tree == large ]] && scaling "$dir/out/velmora-${algs[0]}.xml"
done
