#!/usr/bin/env bash
# Installs what is missing, builds Stampora with its tests and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh" "$@"
# The fuzz targets: build, replay every kept regression case, a short run of each.
bash "$root/tools/fuzz.sh" ci
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure -j"$(nproc)"
