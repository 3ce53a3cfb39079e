#!/usr/bin/env bash
# Times `velmora hash` beside other checksum tools on one file in the page cache, all
# in one run (the machine drifts, so only figures of the same run compare), and prints
# MB/s per tool and the ratio of velmora to the fastest other tool.
#
# usage: bench/compare.sh [VELMORA_BINARY]
#   VELMORA_BENCH_MIB  file size in MiB (default 256)
#   VELMORA_BENCH_RUNS timed runs per command, the fastest counts (default 3)
set -euo pipefail

velmora=${1:-"$(dirname "$0")/../build/native/src/tools/velmora"}
[[ -x $velmora ]] || { echo "compare.sh: no velmora binary at $velmora (pass its path)" >&2; exit 64; }
mib=${VELMORA_BENCH_MIB:-256}
runs=${VELMORA_BENCH_RUNS:-3}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/data.bin
head -c $((mib << 20)) /dev/urandom >"$file"
cat "$file" >/dev/null
bytes=$((mib << 20))

have() { command -v "$1" >/dev/null 2>&1; }

# Prints the best wall time of `runs` runs of the command, in seconds.
best_time() {
  local best="" start end t
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed"; return; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

mbps() { echo "scale=0; $bytes / 1000000 / $1" | bc -l; }

# row ALGORITHM -- OTHER_TOOL_NAME COMMAND... ;; OTHER_TOOL_NAME COMMAND... ;; ...
row() {
  local alg=$1
  shift 2
  local ours others=() fastest=0 name cmd=() t rate
  t=$(best_time "$velmora" hash -a "$alg" "$file")
  ours=$(mbps "$t")
  while (($#)); do
    name=$1
    shift
    cmd=()
    while (($#)) && [[ $1 != ";;" ]]; do cmd+=("$1"); shift; done
    (($#)) && shift
    have "${cmd[0]}" || continue
    t=$(best_time "${cmd[@]}" "$file")
    [[ $t == failed ]] && continue
    rate=$(mbps "$t")
    others+=("$name=$rate")
    ((rate > fastest)) && fastest=$rate
  done
  local ratio="-"
  ((fastest > 0)) && ratio=$(echo "scale=2; $ours / $fastest" | bc -l)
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
