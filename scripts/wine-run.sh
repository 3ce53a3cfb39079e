#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs one Windows executable under Wine in the project's private prefix (created on
# first use); used by CTest for the mingw build.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
velmora_wine_prepare
exec wine "$@"
