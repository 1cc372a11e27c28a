#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of a build folder and checks it as a Debian maintainer would:
# lintian with no error and no warning, hardening-check on every installed program, every
# package it depends on known to dpkg, and the programs unpacked into a scratch root answering
# --version. tools/test.sh runs it; lintian and hardening-check (devscripts) come from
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
  fail "the package was not built"
}
version=$(dpkg-parsechangelog -l "$build/data/changelog.Debian" -S Version)
deb=$build/stampora_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb: $(ls "$build"/*.deb 2>/dev/null)"
dpkg-deb --field "$deb" Package Version Depends

echo "== lintian"
# Informational notes are shown, never fatal; an override needs its reason on the line above it
# in data/lintian-overrides.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian: $deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"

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
programs=$(find "$scratch/usr/bin" -type f -perm -u+x | LC_ALL=C sort)
[ -n "$programs" ] || fail "no program in usr/bin"
for program in $programs; do
  hardening-check "${cfi[@]}" "$program" || fail "hardening-check: ${program#"$scratch"}"
done

echo "== dependencies"
# Each package named in Depends (versions and alternatives aside) is one dpkg knows: the
# machine that built the package has them all.
dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/^ +| +$//g' | sed '/^$/d' |
  while read -r package; do
    dpkg-query -W -f='${Package} ${Version}\n' "$package" || fail "Depends names $package, which is not installed"
  done

echo "== the unpacked programs"
for program in $programs; do
  name=${program##*/}
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version) || fail "$name --version"
  [ "$answer" = "$name ${version%-*}" ] || fail "$name --version says '$answer', not '$name ${version%-*}'"
  echo "$answer"
done
echo "the package passed: $deb"
