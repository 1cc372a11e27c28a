#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package that building, running and testing Stampora needs.
# Runs as root, or through sudo when it is there. Does nothing for packages already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-qpa-plugins libgl-dev
  libjpeg62-turbo-dev libexpat1-dev
  libheif-dev libheif-examples liblcms2-dev
  libfontconfig-dev libfreetype-dev libharfbuzz-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-translations-l10n qt6-tools-dev qt6-l10n-tools
  fonts-dejavu-core fonts-liberation2
  locales
  libimage-exiftool-perl
  xvfb xauth xdotool imagemagick
  clang libclang-rt-14-dev clang-format-14
  help2man appstream desktop-file-utils
  lintian devscripts
  ccache parallel
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
