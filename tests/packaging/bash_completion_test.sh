#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# bash_completion_test.sh COMPLETION_SCRIPT VELMORA
# The completion of the real velmora: commands, task and reg subcommands, a command's
# options, algorithm names after -a, the --format values, and file names elsewhere.
set -uo pipefail
source "$1"
velmora=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/list-one.xml" "$work/list-two.xml"
status=0

# complete EXPECTED WORD...: the words typed so far, the last one being completed.
complete_is() {
  local expected=$1
  shift
  COMP_WORDS=("$velmora" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _velmora
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$expected" ]; then
    echo "velmora $*<TAB>: expected '$expected', got '$got'" >&2
    status=1
  fi
}

complete_is "check-list " che
complete_is "make-list " make
complete_is "--help --version " --
complete_is "add disable enable list move remove " task ""
complete_is "add " reg a
complete_is "--quiet " check-list --qu
complete_is "--dry-run " make-list --dr
complete_is "--day --dir " task add --d
complete_is "sha1 sha256 sha384 sha512 " hash -a sha
complete_is "gost " make-list -a go
complete_is "ecs json text " check-list --format ""
complete_is "ecs json text " watch --format ""
complete_is "json text " make-list --format ""
complete_is "$work/list-one.xml $work/list-two.xml " check-list "$work/list-"
complete_is "$work/list-one.xml " task add --list "$work/list-o"
[ "$status" -eq 0 ] && echo "bash completion: every case answered"
exit "$status"
