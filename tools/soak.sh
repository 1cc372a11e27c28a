#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Soak run (local, not part of CI): stamps SOAK_PHOTOS photos (500 by default, 1-20 megapixels,
# baseline, progressive, grayscale, on their side) through `stampora-cli stamp -j 2` twice:
#   1. built with AddressSanitizer, whose LeakSanitizer must report no leak at exit;
#   2. a plain build, whose resident memory is sampled while it runs: the peak over the last
#      fifth of the batch must not exceed the peak over the first fifth (10 % + 16 MiB slack).
# Build folders: build-asan and build (SOAK_ASAN_BUILD_DIR, SOAK_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${SOAK_PHOTOS:-500}
asan_build=${SOAK_ASAN_BUILD_DIR:-$root/build-asan}
plain_build=${SOAK_BUILD_DIR:-$root/build}
work=$(mktemp -d "${TMPDIR:-/tmp}/stampora-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== building stampora-cli (plain and sanitized)"
cmake -S "$root" -B "$plain_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$plain_build" --target stampora-cli -j"$(nproc)" >/dev/null
cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAMPORA_SANITIZE=ON >/dev/null
cmake --build "$asan_build" --target stampora-cli -j"$(nproc)" >/dev/null

echo "== making $count photos"
mkdir -p "$work/base" "$work/in"
make_base() {   # name size extra-convert-options... ; then exif tags
  local name=$1 size=$2; shift 2
  convert -size "$size" gradient:'#203a70-#e8c070' -swirl 120 "$@" "$work/base/$name"
}
make_base colour.jpg 1600x1200 -quality 90
make_base big.jpg 5472x3648 -quality 85
make_base progressive.jpg 3000x2000 -interlace JPEG -quality 80
make_base gray.jpg 2000x1500 -colorspace Gray -quality 90
make_base side.jpg 1200x1600 -quality 90
exiftool -q -overwrite_original -DateTimeOriginal="2021:05:06 07:08:09" "$work/base/"*.jpg
exiftool -q -overwrite_original -n -Orientation=6 "$work/base/side.jpg"
bases=("$work/base/"*.jpg)
for ((i = 0; i < count; i++)); do
  cp "${bases[i % ${#bases[@]}]}" "$(printf '%s/in/photo-%04d.jpg' "$work" "$i")"
done

cat >"$work/date.ini" <<INI
[options]
DatePos=rightbottom
ColorDate=255
Compression=90
font=DejaVu Sans
FontStyle=0
ShowDate=1
ShowTime=1
DateFormat=dd.mm.yyyy
TimeFormat=hh:nn
useOtherDate=0
OtherDate=
OutDir=$work/unused/
INI

export QT_QPA_PLATFORM=offscreen

# Runs the batch with `$1` as stampora-cli, sampling its resident memory; leaves the samples
# ("seconds photos-written rss-kib") in $work/$2.samples and returns the exit status.
run_batch() {
  local cli=$1 label=$2 out=$work/out-$2
  rm -rf "$out"
  mkdir -p "$out"
  "$cli" stamp --settings "$work/date.ini" --out "$out" -j 2 "$work/in" >"$work/$label.out" 2>"$work/$label.err" &
  local pid=$! start=$SECONDS rss
  : >"$work/$label.samples"
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "$((SECONDS - start)) $(find "$out" -maxdepth 1 -name '*.jpg' | wc -l) $rss" >>"$work/$label.samples"
    sleep 0.2
  done
  local status=0
  wait "$pid" || status=$?
  local written
  written=$(find "$out" -maxdepth 1 -name '*.jpg' | wc -l)
  echo "$label: exit $status, $written of $count photos written in $((SECONDS - start)) s"
  return "$status"
}

# Peak RSS (MiB) over the samples whose photo count lies in [from, to) percent of the batch.
peak_between() {
  awk -v n="$count" -v from="$1" -v to="$2" \
    '$2 >= n * from / 100 && $2 < n * to / 100 && $3 > m { m = $3 } END { printf "%d", m / 1024 }' "$3"
}

failed=0
echo "== run 1: AddressSanitizer + LeakSanitizer"
ASAN_OPTIONS=detect_leaks=1 run_batch "$asan_build/bin/stampora-cli" asan || failed=1
if grep -q "LeakSanitizer" "$work/asan.err"; then
  grep -A12 "LeakSanitizer" "$work/asan.err" | head -40
  echo "soak: leaks reported" >&2
  failed=1
elif grep -q "AddressSanitizer\|runtime error" "$work/asan.err"; then
  grep -B2 -A20 "AddressSanitizer\|runtime error" "$work/asan.err" | head -40
  failed=1
else
  echo "asan: no leak, no sanitizer report"
fi

echo "== run 2: memory of a plain build"
run_batch "$plain_build/bin/stampora-cli" plain || failed=1
for label in asan plain; do
  first=$(peak_between 0 20 "$work/$label.samples")
  last=$(peak_between 80 101 "$work/$label.samples")
  echo "$label: peak RSS by fifth of the batch (MiB): $first $(peak_between 20 40 "$work/$label.samples") \
$(peak_between 40 60 "$work/$label.samples") $(peak_between 60 80 "$work/$label.samples") $last"
  if [ "$label" = plain ] && [ "$last" -gt $((first + first / 10 + 16)) ]; then
    echo "soak: memory grows across the batch" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "soak: passed" || echo "soak: FAILED" >&2
exit "$failed"
