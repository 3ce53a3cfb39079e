# SPDX-License-Identifier: Apache-2.0
# Sourced by the benchmark scripts: timing a command's wall time, CPU time and peak
# resident memory, and installing Debian packages a benchmark needs when run as root.

# install_packages PACKAGE...: installs the missing ones when this runs as root with
# apt-get; prints the packages that are still missing afterwards (none: prints nothing).
install_packages() {
  local missing=() p
  for p in "$@"; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p"); done
  if ((${#missing[@]})) && [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || true
  fi
  for p in "$@"; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"; done
}

# measure COMMAND...: runs the command (output discarded) under GNU time and prints
# "WALL_S CPU_S PEAK_RSS_KIB", or "failed" when it exits with a status other than 0. CPU
# and peak memory cover every process the command waits for; the wall time is taken to
# the microsecond around it (GNU time gives hundredths).
measure() {
  local out start end
  out=$(mktemp)
  start=$(date +%s%N)
  if /usr/bin/time -f '%U %S %M' -o "$out" "$@" >/dev/null 2>&1; then
    end=$(date +%s%N)
    awk -v ns=$((end - start)) '{ printf "%.4f %.3f %d\n", ns / 1e9, $1 + $2, $3 }' "$out"
  else
    echo failed
  fi
  rm -f "$out"
}

# cpu_ns PID: the CPU time of every thread of the process in nanoseconds: the scheduler's
# count where the kernel keeps one, else utime + stime in clock ticks.
cpu_ns() {
  local total=0 t stat
  if [[ -r /proc/$1/schedstat ]]; then
    for t in /proc/"$1"/task/*/schedstat; do total=$((total + $(cut -d' ' -f1 "$t"))); done
  else
    read -r -a stat <"/proc/$1/stat"
    total=$(((stat[13] + stat[14]) * 1000000000 / $(getconf CLK_TCK)))
  fi
  echo "$total"
}

# idle_tick_ms SERVICE ROOT SECONDS: runs the service program SERVICE with
# VELMORA_SYSTEM_ROOT=ROOT in ROOT/work, lets it pass its start-up and first tick (which
# reads the hive and the task list for the first time), and prints the CPU milliseconds it
# then spends per 3-second tick over SECONDS. The service's output goes to
# ROOT/service.out; the service ends with the function, also when the function is cut short.
idle_tick_ms() (
  service=$1 root=$2 seconds=$3
  mkdir -p "$root/work"
  (cd "$root/work" && VELMORA_SYSTEM_ROOT=$root exec "$service") >"$root/service.out" 2>&1 &
  pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
  sleep 7  # past the start-up and the first tick, also on a busy machine
  t0=$(date +%s.%N)
  c0=$(cpu_ns "$pid")
  sleep "$seconds"
  c1=$(cpu_ns "$pid")
  t1=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid" || true
  echo "scale=3; ($c1 - $c0) / 1000000 / (($t1 - $t0) / 3)" | bc -l
)
