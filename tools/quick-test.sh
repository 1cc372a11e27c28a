#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A contributor's loop: builds into build/ (compiler cache when installed) and runs the tests of
# the given labels, or all of them, without the fuzz, package and sanitizer passes of tools/test.sh.
#
#   tools/quick-test.sh               every test
#   tools/quick-test.sh cli safety    the tests of tests/cli and tests/safety (ctest --print-labels)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build bash "$root/tools/build.sh" -DSTAMPORA_WERROR=ON
labels=()
if [ $# -gt 0 ]; then
  pattern=$(IFS='|'; echo "$*")
  labels=(-L "^($pattern)\$")
fi
cd "$build"
ctest --output-on-failure -j"$(nproc)" "${labels[@]}"
