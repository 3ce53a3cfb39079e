#!/usr/bin/env bash
# deb_install_test.sh PACKAGE_DIR
# Installs the Debian packages made by cpack on this machine, runs the README's server
# steps with the installed programs, reinstalls over them, then purges both packages and
# shows that no file of theirs is left. Needs root and dpkg; a machine that already has
# Velmora (its packages, /etc/velmora or /var/lib/velmora) is left alone. The service
# itself is started only where systemd runs, and stopped again.
set -euo pipefail

packages=$(cd "${1:?usage: deb_install_test.sh PACKAGE_DIR}" && pwd)
server_deb=velmora_0.1.0_amd64.deb
desktop_deb=velmora-taskmanager_0.1.0_amd64.deb
key=/etc/velmora/vl_seal.key
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

skip() { echo "deb_install_test: SKIPPED: $*"; exit 0; }
fail() { echo "deb_install_test: FAILED: $*" >&2; exit 1; }
step() { echo "-- $*"; }

[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
command -v dpkg >/dev/null || skip "dpkg is not available"
for p in velmora velmora-taskmanager; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
    skip "package $p is installed on this machine; it is not touched"
  fi
done
for d in /etc/velmora /var/lib/velmora /var/log/velmora; do
  [ ! -e "$d" ] || skip "$d exists on this machine; it is not touched"
done
[ -f "$packages/$server_deb" ] || fail "$packages/$server_deb is missing (cpack -G DEB makes it)"

# Whatever happens, the machine is left as it was found.
cleanup() {
  dpkg -P velmora-taskmanager velmora >/dev/null 2>&1 || true
  rm -rf /etc/velmora /var/lib/velmora /var/log/velmora "$work"
}
trap cleanup EXIT

cd "$packages"
step "install"
export DEBIAN_FRONTEND=noninteractive
apt install ./velmora_0.1.0_amd64.deb --yes >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt install"; }
dpkg -i "./$desktop_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i $desktop_deb"; }

step "installed programs"
velmora --version
QT_QPA_PLATFORM=offscreen VLTaskManager --version
VLService --version
[ -f "$key" ] || fail "postinst wrote no seal key $key"
[ "$(stat -c %a "$key")" = 600 ] || fail "$key has mode $(stat -c %a "$key"), not 600"
for d in /etc/velmora /var/lib/velmora; do
  [ "$(stat -c %a "$d")" = 700 ] || fail "$d has mode $(stat -c %a "$d"), not 0700"
done
velmora reg query 'HKLM\SOFTWARE\Velmora' | grep -q 'log_dir.*/var/log/velmora/' || fail "log_dir is not set"
velmora reg query 'HKLM\SOFTWARE\Velmora' /v realtime | grep -q 'REG_DWORD *0x1' || fail "realtime is not switched on"
velmora reg query 'HKLM\SOFTWARE\Velmora' /v json_events | grep -q 'REG_DWORD *0x1' || fail "json_events is not switched on"
velmora reg query 'HKLM\SYSTEM\CurrentControlSet\Services\VLService' >/dev/null || fail "VLService is not registered"

step "the unit"
systemd-analyze verify /lib/systemd/system/velmora.service
exposure=$(systemd-analyze security --offline=yes /lib/systemd/system/velmora.service 2>/dev/null |
  sed -n 's/.*Overall exposure level for velmora.service: \([0-9.]*\).*/\1/p')
echo "systemd-analyze security: exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 4.0) }' || fail "exposure '$exposure' is above 4.0"
if [ -e /etc/systemd/system/multi-user.target.wants/velmora.service ]; then
  echo "velmora.service is enabled"
else
  fail "velmora.service is not enabled"
fi

cd "$work"
step "the README's first list and first task"
export VELMORA_SEAL_KEY_FILE=/etc/velmora/vl_seal.key
velmora make-list -a sha256 -o /var/lib/velmora/system.xml /usr/sbin /etc/default 2>"$work/make-list.err" ||
  { cat "$work/make-list.err"; fail "make-list"; }
velmora check-list /var/lib/velmora/system.xml >"$work/check.out" 2>"$work/check.err" ||
  { cat "$work/check.out" "$work/check.err"; fail "check-list of an unchanged system"; }
grep -q ' 0 changed, 0 missing, 0 unreadable' "$work/check.err" || { cat "$work/check.err"; fail "check-list summary"; }
velmora task add --name "System files" --list /var/lib/velmora/system.xml --freq daily --hour 3
velmora task list | grep -q 'System files' || fail "the task is not listed"
wait_for_log() {
  for _ in $(seq 1 100); do grep -qs "$1" /var/log/velmora/vl_service.log && return 0; sleep 0.1; done
  fail "no '$1' in /var/log/velmora/vl_service.log"
}
if [ -d /run/systemd/system ]; then
  systemctl start velmora
  wait_for_log 'Service start.'
  systemctl is-active velmora
  systemctl stop velmora
else
  # Without systemd, the installed program runs once as the unit starts it (its
  # environment and working directory, without the sandbox) and is stopped by SIGTERM.
  echo "systemd is not running here (no /run/systemd/system): VLService runs as the unit's command instead"
  unit_env=$(sed -n 's/^Environment=//p' /lib/systemd/system/velmora.service)
  (cd /var/lib/velmora && exec env $unit_env /usr/sbin/VLService) &
  service_pid=$!
  wait_for_log 'Service start.'
  kill -TERM "$service_pid"
  wait "$service_pid" || fail "VLService exited with status $? on SIGTERM"
  wait_for_log 'Completion of the service.'
fi

cd "$packages"
step "reinstall keeps the key and the task list"
key_before=$(sha256sum "$key")
list_before=$(sha256sum /var/lib/velmora/vl_tm.xml)
dpkg -i "./$server_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "reinstall"; }
[ "$(sha256sum "$key")" = "$key_before" ] || fail "the reinstall replaced the seal key"
[ "$(sha256sum /var/lib/velmora/vl_tm.xml)" = "$list_before" ] || fail "the reinstall changed the task list"
velmora task list | grep -q 'System files' || fail "the task list does not verify after the reinstall"

step "purge"
dpkg -L velmora velmora-taskmanager | sort -u >"$work/files"
dpkg -P velmora-taskmanager velmora >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P"; }
left=0
while IFS= read -r path; do
  [ -e "$path" ] || continue
  # A directory that other packages share stays; anything else of ours must be gone.
  if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  echo "left after purge: $path" >&2
  left=1
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the packages are left"
echo "no file of the packages is left ($(wc -l <"$work/files") paths checked)"
[ ! -e /etc/velmora ] || fail "/etc/velmora is left"
[ ! -e /var/lib/velmora/registry ] || fail "the emulated registry is left"
[ -f /var/lib/velmora/system.xml ] && [ -f /var/lib/velmora/vl_tm.xml ] ||
  fail "purge removed the administrator's lists"
echo "deb_install_test: PASSED"
