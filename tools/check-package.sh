#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages of a build folder (stampora-cli and stampora) and checks them as a
# Debian maintainer would: lintian with no error and no warning, hardening-check on every
# installed program, every package they depend on known to dpkg, no desktop library in
# stampora-cli's dependency closure, no file in both, and the programs unpacked into a scratch
# root answering --version. tools/test.sh runs it; lintian and hardening-check (devscripts) come from
# tools/install-deps.sh.
#
# Usage: tools/check-package.sh [BUILD_DIR]   (build/ by default, or $BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --build "$build" --target package >"$build/package.log" || {
  cat "$build/package.log" >&2
  fail "the packages were not built"
}
version=$(dpkg-parsechangelog -l "$build/data/changelog.Debian" -S Version)
arch=$(dpkg --print-architecture)
packages="stampora-cli stampora"
debs=()
for package in $packages; do
  deb=$build/${package}_${version}_$arch.deb
  [ -f "$deb" ] || fail "no $deb: $(ls "$build"/*.deb 2>/dev/null)"
  debs+=("$deb")
  dpkg-deb --field "$deb" Package Version Depends Recommends Suggests
  echo
done

echo "== lintian"
# Informational notes are shown, never fatal; an override needs its reason on the line above it
# in data/lintian-overrides.
lintian --fail-on error,warning --display-info "${debs[@]}" || fail "lintian: ${debs[*]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Both unpacked into one root: they must not share a file.
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$scratch/${deb##*/}"
done
shared=$(for deb in "${debs[@]}"; do (cd "$scratch/${deb##*/}" && find . -type f); done | sort | uniq -d)
[ -z "$shared" ] || fail "both packages hold $shared"
mkdir "$scratch/root"
for deb in "${debs[@]}"; do
  cp -a "$scratch/${deb##*/}/." "$scratch/root/"
done

echo "== hardening-check"
# Control-flow protection (IBT, SHSTK) is marked on a program only when every object linked into
# it is: Debian 12's C start files (Scrt1.o, crti.o) are not, so no program linked there can be
# (Debian's own, /usr/bin/dpkg among them, fail that check too). It is asked for wherever the
# start files are marked; the build compiles with -fcf-protection either way.
cfi=()
if ! readelf -n "$(cc -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT'; then
  echo "(control-flow protection not checked: the C start files are not marked for it)"
  cfi=(--nocfprotection)
fi
programs=$(find "$scratch/root/usr/bin" -type f -perm -u+x | LC_ALL=C sort)
[ -n "$programs" ] || fail "no program in usr/bin"
for program in $programs; do
  hardening-check "${cfi[@]}" "$program" || fail "hardening-check: ${program#"$scratch/root"}"
done

echo "== dependencies"
# The packages named in a Depends field (versions aside; of alternatives, those installed here).
depends_of() {
  tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:any//; s/^ +| +$//g' | sed '/^$/d'
}
# Each package the two name is one dpkg knows: the machine that built them has them all.
for deb in "${debs[@]}"; do
  dpkg-deb --field "$deb" Depends | depends_of | while read -r package; do
    dpkg-query -W -f='${Package} ${Version}\n' "$package" >/dev/null ||
      fail "${deb##*/}: Depends names $package, which is not installed"
  done
done
# stampora-cli's whole dependency closure, over the installed packages (a virtual package
# is left out): no Qt, no X, no GL, no Wayland.
closure=$scratch/closure
: >"$closure"
queue=$(dpkg-deb --field "${debs[0]}" Depends Pre-Depends | sed -E 's/^(Pre-)?Depends: //' | depends_of)
while [ -n "$queue" ]; do
  next=""
  for package in $queue; do
    grep -qx "$package" "$closure" && continue
    fields=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$package" 2>/dev/null) || continue
    echo "$package" >>"$closure"
    next+=" $(depends_of <<<"$fields" | tr '\n' ' ')"
  done
  queue=$next
done
echo "stampora-cli's closure: $(wc -l <"$closure") installed packages"
desktop=$(grep -E '^(libqt|qt6-|libx11|libxcb|libxext|libgl1|libglx|libegl|libopengl|libwayland|libgtk|libdrm)' "$closure" || true)
[ -z "$desktop" ] || fail "stampora-cli's dependency closure holds desktop packages: $desktop"
ldd "$scratch/root/usr/bin/stampora-cli" | grep -E 'libQt|libX|libxcb|libGL|libEGL|libOpenGL|libwayland' &&
  fail "stampora-cli loads desktop libraries (above)"

echo "== the unpacked programs"
for program in $programs; do
  name=${program##*/}
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version) || fail "$name --version"
  [ "$answer" = "$name ${version%-*}" ] || fail "$name --version says '$answer', not '$name ${version%-*}'"
  echo "$answer"
done
echo "the packages passed: ${debs[*]}"
