#!/usr/bin/env bash
# Starts Stampora under Xvfb and saves PNG screenshots of its main window and of the date
# settings dialog into docs/ (or the folder given as the first argument).
# Needs a build (tools/build.sh) and the packages xvfb, xdotool and imagemagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs}
build=${BUILD_DIR:-$root/build}
mkdir -p "$out"

work=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
# A copy of the program in a scratch folder, so its date.ini lands there.
cp "$build/app/stampora" "$work/"
printf "[options]\nOutDir=/home/photographer/Photos/\n" > "$work/date.ini"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1100x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb HOME=$work
"$work/stampora" >/dev/null 2>&1 &
app=$!

window=""
for _ in $(seq 50); do
  window=$(xdotool search --name '^Stampora' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the main window did not appear" >&2; exit 1; }
sleep 1
import -window "$window" "$out/main-window.png"

# The date settings dialog, through the menu "Настройки" > "Дата..." (keyboard: the strip).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" 100 440 click 1
dialog=""
for _ in $(seq 50); do
  dialog=$(xdotool search --name 'Настойки даты' 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.2
done
if [ -n "$dialog" ]; then
  sleep 0.5
  import -window "$dialog" "$out/date-settings.png"
else
  echo "the date settings dialog did not appear" >&2
fi
echo "screenshots in $out"
