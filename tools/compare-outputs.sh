#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Stamps one table of photos with one table of settings using two builds of stampora-cli, and
# reports every output (and every summary line) that differs. For a change that must keep every
# output byte, e.g. a restructuring: build the commit before it into another folder, then
#
#   tools/compare-outputs.sh OLD/bin/stampora-cli build/bin/stampora-cli
#
# The photos (4:2:0, 4:2:2, 4:4:4, gray, progressive, restart markers, orientations 3, 6 and 8, one
# without a date) are made with ImageMagick and exiftool in a scratch folder. Exit 1 when anything
# differs.
set -euo pipefail
old=$1 new=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photos=$work/photos
mkdir -p "$photos"
(
  cd "$photos"
  convert -size 1600x1200 gradient:red-blue -quality 90 -sampling-factor 2x2 a420.jpg
  convert -size 1200x1600 gradient:green-yellow -quality 85 -sampling-factor 1x1 b444.jpg
  convert -size 1000x750 gradient:white-black -colorspace Gray -quality 80 c_gray.jpg
  convert -size 2000x1500 gradient:orange-purple -quality 92 -interlace Plane d_prog.jpg
  convert -size 1280x960 gradient:cyan-magenta -quality 88 -define jpeg:restart-interval=4 e_restart.jpg
  convert -size 1600x900 gradient:yellow-navy -quality 90 -sampling-factor 2x1 f422.jpg
  cp a420.jpg g_orient6.jpg
  cp b444.jpg h_orient3.jpg
  cp f422.jpg i_orient8.jpg
  exiftool -q -overwrite_original -DateTimeOriginal="2019:07:14 18:05:33" -Make=Test ./*.jpg
  exiftool -q -overwrite_original -Orientation#=6 g_orient6.jpg
  exiftool -q -overwrite_original -Orientation#=3 h_orient3.jpg
  exiftool -q -overwrite_original -Orientation#=8 i_orient8.jpg
  convert -size 640x480 gradient:gray-teal -quality 75 j_nodate.jpg
  touch -d "2021-03-04 05:06:07" j_nodate.jpg
)
: >"$work/date.ini"
variants=(
  "--corner rightbottom"
  "--corner lefttop --edge outline --color red"
  "--corner righttop --edge shadow --color #FFFF00 --quality 70"
  "--corner leftbottom --no-keep-exif --quality 100"
  "--lossless --corner rightbottom --edge outline"
  "--lossless --corner lefttop --color white"
  "--date-format dd/mm/yy --time-format hh:nn:ss --date-fallback mtime"
  "--fixed-date 01.02.2003 --no-time --corner righttop"
)
i=0 outputs=0 differing=0
for v in "${variants[@]}"; do
  i=$((i + 1))
  for side in old new; do
    bin=$old
    [ "$side" = new ] && bin=$new
    mkdir -p "$work/$side/$i"
    # shellcheck disable=SC2086  # the variant is a list of options
    "$bin" stamp -q -j 2 --settings "$work/date.ini" $v --out "$work/$side/$i" "$photos"/*.jpg \
      2>"$work/$side/$i.err" || true
    sed -i "s#$work/$side/#OUT/#" "$work/$side/$i.err"
  done
  for f in "$work/old/$i"/*.jpg; do
    outputs=$((outputs + 1))
    if ! cmp -s "$f" "$work/new/$i/$(basename "$f")"; then
      echo "differs: $(basename "$f") with $v"
      differing=$((differing + 1))
    fi
  done
  if ! diff -q "$work/old/$i.err" "$work/new/$i.err" >/dev/null; then
    echo "the summary differs with $v"
    differing=$((differing + 1))
  fi
done
echo "$outputs outputs of ${#variants[@]} settings compared; $differing differ"
[ "$differing" -eq 0 ]
