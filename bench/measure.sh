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
# and peak memory cover every process the command waits for.
measure() {
  local out
  out=$(mktemp)
  if /usr/bin/time -f '%e %U %S %M' -o "$out" "$@" >/dev/null 2>&1; then
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$out"
  else
    echo failed
  fi
  rm -f "$out"
}
