#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts Stampora under Xvfb, adds a few photos through the open-photos dialog, and saves PNG
# screenshots of the open-photos dialog with its preview, of the main window with the list,
# the preview and the date strip, and of the date settings dialog into docs/ (or the folder
# given as the first argument). A second argument "en" takes them of the English window, into
# files named with "-en".
# Needs a build (tools/build.sh) and the packages xvfb, xdotool, imagemagick and exiftool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs}
build=${BUILD_DIR:-$root/build}
language=${2:-ru}
mkdir -p "$out"
case "$language" in
  ru) suffix="" photosFolder="Отпуск 2019" addTitle='^Добавить фото' dateTitle='Настройки даты' ;;
  en) suffix="-en" photosFolder="Holiday 2019" addTitle='^Add photos' dateTitle='Date settings' ;;
  *) echo "usage: $0 [folder] [ru|en]" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
# Settings of its own in the scratch folder.
printf "[options]\nOutDir=/home/photographer/Photos/stamped/\nShowTime=1\nLanguage=%s\n" "$language" > "$work/date.ini"

# Photos to show: smooth colour fields with the shooting date in their EXIF data.
photos="$work/$photosFolder"
mkdir -p "$photos"
i=0
for spec in "skyblue-seagreen 2019:07:14 18:42:10" "gold-firebrick 2019:07:15 09:05:33" \
            "lightcyan-steelblue 2019:07:16 12:30:00" "khaki-olivedrab 2019:07:17 20:11:47"; do
  set -- $spec
  i=$((i + 1))
  convert -seed $i -size 1600x1200 "plasma:$1" -blur 0x3 -quality 90 "$photos/IMG_000$i.jpg"
  exiftool -q -overwrite_original "-DateTimeOriginal=$2 $3" "$photos/IMG_000$i.jpg"
done

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1100x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb HOME=$work
# The open-photos dialog starts in the working folder: the photos' own.
(cd "$photos" && exec "$build/bin/stampora" --settings "$work/date.ini" >/dev/null 2>&1) &
app=$!

window=""
for _ in $(seq 50); do
  window=$(xdotool search --name '^Stampora' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the main window did not appear" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
bar=$((HEIGHT - 487))  # the menu bar above the 881 x 487 client area

wait_for() {  # a window whose title matches $1
  local id=""
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    sleep 0.2
  done
  echo "$id"
}

# "Добавить фото": show the first photo in the preview pane, then choose all four.
xdotool mousemove --window "$window" 488 $((bar + 22)) click 1
picker=$(wait_for "$addTitle")
[ -n "$picker" ] || { echo "the open-photos dialog did not appear" >&2; exit 1; }
sleep 1
xdotool mousemove --window "$picker" 200 71 click 1  # the first file of the list
sleep 1
import -window "$picker" "$out/open-photos$suffix.png"
# Xvfb has no window manager to hand out the keyboard: a click into the file name field
# gives it to the dialog.
xdotool mousemove --window "$picker" 235 358 click 1
xdotool key ctrl+a
xdotool type --delay 20 '"IMG_0001.jpg" "IMG_0002.jpg" "IMG_0003.jpg" "IMG_0004.jpg"'
xdotool key Return
sleep 2
import -window "$window" "$out/main-window$suffix.png"

# The date settings dialog, through a click on the date strip.
xdotool mousemove --window "$window" 100 $((bar + 416)) click 1
dialog=$(wait_for "$dateTitle")
if [ -n "$dialog" ]; then
  sleep 0.5
  import -window "$dialog" "$out/date-settings$suffix.png"
else
  echo "the date settings dialog did not appear" >&2
fi
echo "screenshots in $out"
