#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a staging folder (DESTDIR) as a package would, checks the installed tree
# with the desktop's own validators, and runs the installed programs: --version and --help with
# no display at all, the window offscreen with a photo, and where both keep their settings.
# Usage: install_check.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
id=example.stampora.Stampora

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log"
usr=$stage/usr

echo "== the installed tree"
expected="usr/bin/stampora
usr/bin/stampora-cli
usr/share/applications/$id.desktop
usr/share/bash-completion/completions/stampora-cli
usr/share/doc/stampora-cli/changelog.Debian.gz
usr/share/doc/stampora-cli/copyright
usr/share/doc/stampora/changelog.Debian.gz
usr/share/doc/stampora/copyright
usr/share/icons/hicolor/64x64/apps/stampora.png
usr/share/icons/hicolor/scalable/apps/stampora.svg
usr/share/lintian/overrides/stampora
usr/share/lintian/overrides/stampora-cli
usr/share/man/man1/stampora-cli.1.gz
usr/share/man/man1/stampora.1.gz
usr/share/metainfo/$id.metainfo.xml"
actual=$(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"
for program in stampora stampora-cli; do
  [ -x "$usr/bin/$program" ] || fail "$program is not executable"
done

desktop=$usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
grep -qx 'Exec=stampora %F' "$desktop" || fail "desktop entry: Exec"
grep -qx 'Icon=stampora' "$desktop" || fail "desktop entry: Icon"
grep -qx 'MimeType=image/jpeg;image/heif;image/avif;' "$desktop" || fail "desktop entry: MimeType"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
metainfo=$usr/share/metainfo/$id.metainfo.xml
grep -m1 '<release ' "$metainfo" | grep -q "<release version=\"$version\" date=\"[0-9-]*\">" ||
  fail "metainfo: the newest release is not $version: $(grep -m1 '<release ' "$metainfo")"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "metainfo: no project licence"
grep -q 'Russian or English' "$metainfo" || fail "metainfo: the languages are not named"
grep -q '<image xml:lang="ru" width="[0-9]*" height="[0-9]*">' "$metainfo" || fail "metainfo: no Russian screenshot"

echo "== the doc folders, one per package"
for doc in "$usr/share/doc/stampora" "$usr/share/doc/stampora-cli"; do
  head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$doc/copyright: not in the machine-readable format"
  grep -qx 'License: GPL-3+' "$doc/copyright" || fail "$doc/copyright: no GPL-3+"
  # gzip -9n: the header's flags (byte 3) name no file, its time (bytes 4 to 7) is zero, and its
  # extra flags (byte 8) say "best compression".
  [ "$(od -An -tx1 -j3 -N6 "$doc/changelog.Debian.gz" | tr -d ' \n')" = 000000000002 ] ||
    fail "$doc/changelog.Debian.gz is not compressed as gzip -9n does: $(od -An -tx1 -N10 "$doc/changelog.Debian.gz")"
  zcat "$doc/changelog.Debian.gz" >"$work/changelog"
  [[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" =~ ^$version-[0-9]+$ ]] ||
    fail "$doc: the changelog's newest entry is not $version: $(head -n 1 "$work/changelog")"
done

echo "== stampora-cli loads no Qt, X or GL library"
libraries=$(ldd "$usr/bin/stampora-cli") || fail "ldd stampora-cli"
if grep -E 'libQt|libX|libxcb|libGL|libEGL|libOpenGL|libwayland' <<<"$libraries"; then
  fail "stampora-cli loads desktop libraries (above)"
fi

[ "$(identify -format '%wx%h' "$usr/share/icons/hicolor/64x64/apps/stampora.png")" = 64x64 ] ||
  fail "the PNG icon is not 64 x 64"
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/stampora.svg" || fail "the SVG icon is no SVG"

for program in stampora stampora-cli; do
  page=$(zcat "$usr/share/man/man1/$program.1.gz")
  grep -q "^\.TH \"\?${program^^}\"\? \"\?1\"\?" <<<"$page" || fail "man page of $program: no .TH line"
  grep -qF -- '\-\-settings' <<<"$page" || fail "man page of $program: no --settings"
  grep -q "$version" <<<"$page" || fail "man page of $program: no version"
done
for section in 'STAMP COMMAND' 'INFO COMMAND'; do
  zcat "$usr/share/man/man1/stampora-cli.1.gz" | grep -q "^\.SH \"$section\"" || fail "stampora-cli's man page lacks $section"
done
zcat "$usr/share/man/man1/stampora-cli.1.gz" | grep -qF 'stampora\-cli info [\-\-json]' || fail "stampora-cli's man page: no info usage"
zcat "$usr/share/man/man1/stampora.1.gz" | grep -q '"Добавить каталог"' || fail "stampora's man page lost its Russian"

echo "== --version and --help with no display"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" sh -c '
  set -e
  [ "$("$1/bin/stampora" --version)" = "stampora $2" ]
  [ "$("$1/bin/stampora-cli" --version)" = "stampora-cli $2" ]
  "$1/bin/stampora" --help | grep -q "^Usage: stampora "
  "$1/bin/stampora" -h | grep -q -- "--settings FILE"
' sh "$usr" "$version" || fail "--version or --help"

echo "== the window offscreen with a photo, and the settings place"
export HOME=$work/home XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
mkdir -p "$HOME" "$work/photos"
convert -size 320x240 xc:skyblue "$work/photos/a.jpg"
exiftool -q -overwrite_original '-DateTimeOriginal=2019:07:14 18:42:10' "$work/photos/a.jpg"
xdg_ini=$XDG_CONFIG_HOME/stampora/date.ini

# No date.ini beside the installed programs: the configuration folder is made at the first exit.
(cd "$work/photos" && "$usr/bin/stampora" --quit-after-start a.jpg) || fail "the window with a photo"
[ -f "$xdg_ini" ] || fail "no $xdg_ini after the window's exit"
[ ! -e "$usr/bin/date.ini" ] || fail "the window wrote date.ini beside itself"
grep -qx "OutDir=$HOME/Photos/" "$xdg_ini" || fail "default OutDir: $(cat "$xdg_ini")"

# Settings changed there come back at the next start and are what stampora-cli reads.
sed -i 's|^OutDir=.*|OutDir=/srv/stamped/|' "$xdg_ini"
"$usr/bin/stampora" --quit-after-start "$work/photos" || fail "the window with a folder"
grep -qx 'OutDir=/srv/stamped/' "$xdg_ini" || fail "OutDir not read back: $(cat "$xdg_ini")"
"$usr/bin/stampora-cli" stamp --dry-run "$work/photos/a.jpg" >"$work/out" 2>"$work/err" ||
  fail "stampora-cli --dry-run: $(cat "$work/err")"
[ "$(cat "$work/out")" = "$work/photos/a.jpg	14.07.2019 18:42	/srv/stamped/a.jpg	exif" ] ||
  fail "stampora-cli's dry run: $(cat "$work/out")"
grep -qx "stampora-cli stamp: settings from $xdg_ini" "$work/err" || fail "settings file not named: $(cat "$work/err")"

# A date.ini beside the programs (portable use) is theirs, and the other stays as it was.
printf '[options]\nOutDir=/portable/\n' >"$usr/bin/date.ini"
cp "$xdg_ini" "$work/xdg-before"
"$usr/bin/stampora-cli" stamp --dry-run "$work/photos/a.jpg" >"$work/out" 2>"$work/err" || fail "stampora-cli beside"
grep -q '	/portable/a.jpg	' "$work/out" || fail "date.ini beside not read: $(cat "$work/out")"
grep -qx "stampora-cli stamp: settings from $usr/bin/date.ini" "$work/err" || fail "$(cat "$work/err")"
"$usr/bin/stampora" --quit-after-start || fail "the window with date.ini beside"
grep -qx 'OutDir=/portable/' "$usr/bin/date.ini" || fail "$(cat "$usr/bin/date.ini")"
grep -qx 'DatePos=rightbottom' "$usr/bin/date.ini" || fail "the window did not save beside itself"
cmp -s "$xdg_ini" "$work/xdg-before" || fail "the configuration folder's date.ini changed"

echo "== usage errors"
status=0
"$usr/bin/stampora" "$work/photos/missing.jpg" 2>"$work/err" || status=$?
[ "$status" = 2 ] && grep -q "no photo or folder '$work/photos/missing.jpg'" "$work/err" ||
  fail "a missing photo: status $status, $(cat "$work/err")"
echo "all checks passed"
