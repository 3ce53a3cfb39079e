#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# manual_pages_test.sh VELMORA PAGE...
# Each rendered page formats without a groff warning (groff -ww -z), and velmora(1)
# names every command of 'velmora --help' and every option of its 'COMMAND --help'.
set -euo pipefail
velmora=$1
shift
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  if [ -n "$warnings" ]; then echo "$page: $warnings" >&2; status=1; fi
done
page=$(printf '%s\n' "$@" | grep '/velmora\.1$')
text=$(groff -man -Tutf8 -P -c "$page" 2>/dev/null | sed 's/.\x08//g')
commands=$("$velmora" --help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "velmora --help lists no commands" >&2; exit 1; }
for command in $commands; do
  grep -q -E "^   $command\$" <<<"$text" || { echo "velmora.1 has no section for '$command'" >&2; status=1; }
  for option in $("$velmora" "$command" --help | grep -o -E '(^|[][ ,|(])--[a-z][a-z-]*' | sed -E 's/^[][ ,|(]//' | sort -u); do
    grep -q -F -- "$option" <<<"$text" || { echo "velmora.1 does not name '$command $option'" >&2; status=1; }
  done
done
[ "$status" -eq 0 ] && echo "$# pages without groff warnings; velmora.1 names every command and option"
exit "$status"
