#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# deb_install_test.sh [REPOSITORY]
# Installs the Debian packages that cpack made in REPOSITORY/build/native/packages (default:
# the checkout holding this script) on this machine, runs the README's server steps word
# for word with the installed programs and no seal key named in the environment,
# reinstalls over them, purges keeping the key as the README says and installs again,
# then purges both packages and shows that no file of theirs is left. Needs root and
# dpkg; a machine that already has Velmora (its packages, /etc/velmora, /var/lib/velmora
# or the README's kept key /root/velmora-seal.key) is left alone. The service itself is
# started by systemd where it runs, else in the foreground as the README says, and
# stopped again.
set -euo pipefail

repository=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
packages=$repository/build/native/packages
server_deb=velmora_0.1.0_amd64.deb
desktop_deb=velmora-taskmanager_0.1.0_amd64.deb
key=/etc/velmora/vl_seal.key
kept_key=/root/velmora-seal.key
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The installed programs must find their key by themselves.
unset VELMORA_SEAL_KEY_FILE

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
for d in /etc/velmora /var/lib/velmora /var/log/velmora "$kept_key"; do
  [ ! -e "$d" ] || skip "$d exists on this machine; it is not touched"
done
[ -f "$packages/$server_deb" ] || fail "$packages/$server_deb is missing (cpack -G DEB makes it)"

# Whatever happens, the machine is left as it was found.
cleanup() {
  dpkg -P velmora-taskmanager velmora >/dev/null 2>&1 || true
  rm -rf /etc/velmora /var/lib/velmora /var/log/velmora "$kept_key" "$work"
}
trap cleanup EXIT

step "install, as the README says"
export DEBIAN_FRONTEND=noninteractive
cd "$repository"
cd build/native/packages
apt install ./velmora_0.1.0_amd64.deb --yes >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt install"; }
apt install ./velmora-taskmanager_0.1.0_amd64.deb --yes >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt install $desktop_deb"; }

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
step "the README's first list and first task, the key found without the environment"
velmora make-list -a sha256 -o /var/lib/velmora/system.xml /usr/sbin /etc/default >"$work/make-list.out" \
  2>"$work/make-list.err" || { cat "$work/make-list.err"; fail "make-list"; }
grep -q '^[0-9]* objects listed in /var/lib/velmora/system.xml\.$' "$work/make-list.out" ||
  { cat "$work/make-list.out"; fail "make-list printed no count line"; }
velmora check-list /var/lib/velmora/system.xml >"$work/check.out" 2>"$work/check.err" ||
  { cat "$work/check.out" "$work/check.err"; fail "check-list of an unchanged system"; }
grep -q ' 0 changed, 0 missing, 0 unreadable' "$work/check.err" || { cat "$work/check.err"; fail "check-list summary"; }
velmora check-list --format json /var/lib/velmora/system.xml | jq -c 'select(.summary)' >"$work/summary.json"
jq -e '.summary.changed == 0 and .seal == "match"' "$work/summary.json" >/dev/null ||
  { cat "$work/summary.json"; fail "the JSON Lines summary read by jq"; }
velmora task add --name "System files" --list /var/lib/velmora/system.xml --freq daily --hour 3
velmora task list | grep -q 'System files' || fail "the task is not listed"
# A task at start shows that the service, too, finds the key and the task list verifies.
velmora task add --name "At start" --list /var/lib/velmora/system.xml --freq start
wait_for_log() {
  for _ in $(seq 1 200); do grep -qs "$1" /var/log/velmora/vl_service.log && return 0; sleep 0.1; done
  cat /var/log/velmora/vl_service.log >&2 || true
  fail "no '$1' in /var/log/velmora/vl_service.log"
}
if [ -d /run/systemd/system ]; then
  systemctl start velmora
  wait_for_log 'Completion of the task At start. Successfully.'
  systemctl is-active velmora
  systemctl stop velmora
else
  echo "systemd is not running here (no /run/systemd/system): VLService runs in the foreground, as the README says"
  (cd /var/lib/velmora && VLService) &
  service_pid=$!
  wait_for_log 'Completion of the task At start. Successfully.'
  kill -TERM "$service_pid"
  wait "$service_pid" || fail "VLService exited with status $? on SIGTERM"
  wait_for_log 'Completion of the service.'
fi
velmora task remove 2

cd "$packages"
step "reinstall keeps the key and the task list"
key_before=$(sha256sum "$key")
list_before=$(sha256sum /var/lib/velmora/vl_tm.xml)
dpkg -i "./$server_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "reinstall"; }
[ "$(sha256sum "$key")" = "$key_before" ] || fail "the reinstall replaced the seal key"
[ "$(sha256sum /var/lib/velmora/vl_tm.xml)" = "$list_before" ] || fail "the reinstall changed the task list"
velmora task list | grep -q 'System files' || fail "the task list does not verify after the reinstall"

step "purge, keeping the key as the README says"
dpkg -L velmora velmora-taskmanager | sort -u >"$work/files"
cp -p /etc/velmora/vl_seal.key /root/velmora-seal.key
apt purge velmora-taskmanager velmora --yes >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt purge"; }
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
install -d -m 0700 /etc/velmora
install -m 0600 /root/velmora-seal.key /etc/velmora/vl_seal.key
apt install ./velmora_0.1.0_amd64.deb --yes >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt install after the purge"; }
[ "$(sha256sum "$key")" = "$key_before" ] || fail "the install after the purge replaced the kept key"
velmora task list | grep -q 'System files' || fail "the kept task list does not verify with the kept key"
velmora check-list --summary-only /var/lib/velmora/system.xml 2>"$work/check.err" ||
  { cat "$work/check.err"; fail "the kept object list does not verify with the kept key"; }
echo "deb_install_test: PASSED"
