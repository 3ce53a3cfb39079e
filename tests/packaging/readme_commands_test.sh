#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# readme_commands_test.sh README TEST_SCRIPT...
# Every command in the code blocks of the README's "Install on a server" section must
# be run by one of the install tests, word for word (shell quotes aside), so the README
# quotes what CI runs. Comment lines and "rem" lines are not commands.
set -euo pipefail
readme=$1
shift
strip_quotes() { tr -d "\"'" | tr -s ' '; }
scripts=$(cat "$@" | strip_quotes)
commands=$(awk '/^## /{ in_section = ($0 == "## Install on a server") }
                in_section && /^```/ { in_block = !in_block; next }
                in_section && in_block' "$readme" | grep -v -E '^[[:space:]]*(#|rem |$)' || true)
[ -n "$commands" ] || { echo "no commands in the section 'Install on a server' of $readme" >&2; exit 1; }
missing=0
count=0
while IFS= read -r line; do
  count=$((count + 1))
  wanted=$(printf '%s' "$line" | strip_quotes | sed -e 's/^ *//' -e 's/ *$//')
  if ! grep -q -F -- "$wanted" <<<"$scripts"; then
    echo "README command not run by the install tests: $line" >&2
    missing=1
  fi
done <<<"$commands"
[ "$missing" -eq 0 ] || exit 1
echo "$count README commands, each run by an install test"
