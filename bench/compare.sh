#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times `velmora hash` beside other checksum tools on one file in the page cache, all
# in one run (the machine drifts, so only figures of the same run compare), and prints
# MB/s per tool and the ratio of velmora to the fastest other tool.
#
# usage: bench/compare.sh [VELMORA_BINARY]   (a path without blanks)
#   VELMORA_BENCH_MIB   file size in MiB (default 256)
#   VELMORA_BENCH_RUNS  timed runs per command, the fastest counts (default 3)
#   VELMORA_BENCH_SLOTS the rows to run, e.g. "sha384 sha512" (default: every slot)
set -euo pipefail

velmora=${1:-"$(dirname "$0")/../build/native/src/tools/velmora"}
[[ -x $velmora ]] || { echo "compare.sh: no velmora binary at $velmora (pass its path)" >&2; exit 64; }
mib=${VELMORA_BENCH_MIB:-256}
runs=${VELMORA_BENCH_RUNS:-3}
slots=${VELMORA_BENCH_SLOTS:-}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/data.bin
head -c $((mib << 20)) /dev/urandom >"$file"
cat "$file" >/dev/null
bytes=$((mib << 20))

have() { command -v "$1" >/dev/null 2>&1; }

# Wall time of one run of the command in seconds, or "failed".
run_time() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo failed; return; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

mbps() { echo "scale=0; $bytes / 1000000 / $1" | bc -l; }

# row ALGORITHM -- OTHER_TOOL_NAME COMMAND... ;; OTHER_TOOL_NAME COMMAND... ;; ...
# The commands take turns, `runs` rounds of one run each, and each keeps its best time, so
# that a machine whose speed drifts during the row slows every tool alike.
row() {
  local alg=$1
  [[ -z $slots || " $slots " == *" $alg "* ]] || return 0
  shift 2
  local names=(velmora) commands=("$velmora hash -a $alg") name cmd=()
  while (($#)); do
    name=$1
    shift
    cmd=()
    while (($#)) && [[ $1 != ";;" ]]; do cmd+=("$1"); shift; done
    (($#)) && shift
    have "${cmd[0]}" || continue
    names+=("$name")
    commands+=("${cmd[*]}")
  done
  local best=() i r t
  for ((r = 0; r < runs; r++)); do
    for i in "${!commands[@]}"; do
      # Word splitting is wanted: each entry is a command line without quoted blanks.
      # shellcheck disable=SC2086
      t=$(run_time ${commands[i]} "$file")
      [[ $t == failed ]] && continue
      if [[ -z ${best[i]:-} ]] || (($(echo "$t < ${best[i]}" | bc -l))); then best[i]=$t; fi
    done
  done
  local ours="-" others=() fastest=0 rate
  [[ -n ${best[0]:-} ]] && ours=$(mbps "${best[0]}")
  for ((i = 1; i < ${#commands[@]}; i++)); do
    [[ -n ${best[i]:-} ]] || continue
    rate=$(mbps "${best[i]}")
    others+=("${names[i]}=$rate")
    ((rate > fastest)) && fastest=$rate
  done
  local ratio="-"
  ((fastest > 0)) && [[ $ours != - ]] && ratio=$(echo "scale=2; $ours / $fastest" | bc -l)
  printf '%-9s %8s %6s  %s\n' "$alg" "$ours" "$ratio" "${others[*]:-}"
}

legacy_md4=(openssl dgst -provider legacy -provider default -md4)
php_haval() { php -r 'echo hash_file("haval256,5", $argv[1]);' "$1"; }
python_crc32() { python3 -c 'import sys,zlib
c=0
with open(sys.argv[1],"rb") as f:
    for b in iter(lambda: f.read(1<<16), b""): c=zlib.crc32(b,c)
print(c)' "$1"; }

echo "file: $mib MiB in the page cache; best of $runs runs; MB/s = 10^6 bytes/s"
printf '%-9s %8s %6s  %s\n' "slot" "velmora" "ratio" "other tools (MB/s); ratio = velmora / fastest other"
row crc16 --
row crcccitt --
row fcs16 --
row crc32 -- rhash rhash --crc32 ";;" python-zlib python_crc32
row fcs32 -- rhash rhash --crc32
row bytes -- cat cat
row md4 -- openssl "${legacy_md4[@]}" ";;" rhash rhash --md4
row md5 -- openssl openssl dgst -md5 ";;" md5sum md5sum ";;" rhash rhash --md5
row sha1 -- openssl openssl dgst -sha1 ";;" sha1sum sha1sum ";;" rhash rhash --sha1
row sha256 -- openssl openssl dgst -sha256 ";;" sha256sum sha256sum ";;" rhash rhash --sha256
row sha384 -- openssl openssl dgst -sha384 ";;" sha384sum sha384sum ";;" rhash rhash --sha384
row sha512 -- openssl openssl dgst -sha512 ";;" sha512sum sha512sum ";;" rhash rhash --sha512
row tiger -- rhash rhash --tiger
row gost -- rhash rhash --gost94
row haval -- php php_haval
