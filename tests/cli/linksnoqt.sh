#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# stampora-cli needs no display: it links no Qt library, nor X, Wayland or GL (directly or through
# another library). Fails when ldd cannot read the program or names one of them.
set -u
program=$1
libraries=$(ldd "$program") || { echo "ldd cannot read $program"; exit 1; }
echo "$libraries"
if echo "$libraries" | grep -E 'libQt[0-9]|libX11[.]|libxcb|libwayland|libGL[.]|libGLX|libEGL|libOpenGL'; then
  echo "stampora-cli links the libraries above"
  exit 1
fi
