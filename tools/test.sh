#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What CI runs (.ci/run): installs what is missing, checks the formatting, builds Stampora with its
# tests (warnings in the project's own code as errors) and runs every test; builds and replays the
# fuzz targets; builds the two Debian packages and checks them (tools/check-package.sh: lintian,
# hardening-check, stampora-cli's dependencies, the unpacked programs' --version); then builds the tests again with
# AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole suite a second time.
#
# BUILD_DIR (build/ by default) and ASAN_BUILD_DIR (build-asan/) pick the build folders;
# SKIP_ASAN=1 leaves out the sanitizer run. Arguments go to the first configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
jobs=$(nproc)

bash "$root/tools/install-deps.sh"
bash "$root/tools/format.sh" --check
bash "$root/tools/spdx.sh" --check

BUILD_DIR=$build bash "$root/tools/build.sh" -DSTAMPORA_WERROR=ON "$@"
# The fuzz targets: build, replay every kept regression case, a short run of each.
bash "$root/tools/fuzz.sh" ci
(cd "$build" && ctest --output-on-failure -j"$jobs")

# The Debian packages: built, checked by lintian and hardening-check, their programs unpacked into
# a scratch root and run.
bash "$root/tools/check-package.sh" "$build"

[ "${SKIP_ASAN:-0}" = 1 ] && exit 0
# The sanitizer build (the asan preset) leaves -Werror off: gcc warns falsely under -fsanitize
# (array bounds, uninitialised values). The benchmark is not built: nothing runs it here.
(cd "$root" && cmake --preset asan -B "$asan_build" >/dev/null)
cmake --build "$asan_build" -j"$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$asan_build" && ctest --output-on-failure -j"$jobs")
