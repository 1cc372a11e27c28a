#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the large-archive examples of docs/large-archives.md as written, on a camera-like archive made here:
# the GNU parallel command (four local jobs standing in for the SSH hosts) and the Slurm job
# array script's body (one shard at a time, with the variables Slurm would set), then checks that
# every photo's output is there, whole, exactly once, and that a second run skips them all.
#
# Usage: archive_examples.sh docs/large-archives.md BIN_DIR
set -euo pipefail
readme=$1
bin=$2
export PATH="$bin:$PATH"
command -v parallel >/dev/null || { echo "GNU parallel is not installed (tools/install-deps.sh installs it)"; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick is not installed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

# The fenced block that follows the first line matching $1.
example() {
  awk -v start="$1" 'index($0, start) { found = 1 } found && /^```/ { if (inside) exit; inside = 1; next } inside' "$readme"
}

make_archive() {
  local top=$1 folder i
  for folder in 100CANON 101CANON 102CANON 103CANON; do
    mkdir -p "$top/$folder"
    for i in $(seq -f '%04g' 1 50); do
      convert -size 48x32 "xc:rgb($((10#$i * 4)),90,${folder:1:2})" "$top/$folder/IMG_$i.JPG"
    done
  done
}

# Every photo below $1 has exactly one output at its place below $2, and it decodes.
check_outputs() {
  local top=$1 out=$2 photo missing=0
  while IFS= read -r -d '' photo; do
    if ! identify "$out/${photo#"$top"/}" >/dev/null 2>&1; then
      echo "no whole output for $photo"
      missing=$((missing + 1))
    fi
  done < <(find "$top" -type f -iname '*.jp*g' -print0)
  local photos outputs
  photos=$(find "$top" -type f -iname '*.jp*g' | wc -l)
  outputs=$(find "$out" -type f ! -name '.*' | wc -l)
  [ "$missing" -eq 0 ] && [ "$photos" -eq "$outputs" ] || { echo "$photos photos, $outputs outputs, $missing missing"; return 1; }
}

# ---- GNU parallel
archive=$work/shared/archive
stamped=$work/shared/stamped
make_archive "$archive"
command=$(example 'GNU parallel over SSH hosts')
[ -n "$command" ] || { echo "no GNU parallel example in $readme"; exit 1; }
command=${command//\/shared\//$work/shared/}
command=${command//-S 8\/node1,8\/node2/-j 4}
echo "$command"
(cd "$archive" && bash -euo pipefail -c "$command")
check_outputs "$archive" "$stamped"
# Run again: every job skips what it wrote; the job log says which jobs failed (none).
(cd "$archive" && bash -euo pipefail -c "$command")
check_outputs "$archive" "$stamped"
awk 'NR > 1 && $7 != 0 { bad = 1 } END { exit bad }' "$work/shared/stamp.log"

# ---- Slurm: the script's body for each shard, with the variables Slurm sets
rm -rf "$stamped"
script=$(example 'A Slurm job array')
[ -n "$script" ] || { echo "no Slurm example in $readme"; exit 1; }
script=${script//\/shared\//$work/shared/}
cd "$work"
find "$archive" -iname '*.jp*g' > photos.txt
split -d -a 4 -l 60 photos.txt shard.
for shard in shard.*; do
  SLURM_ARRAY_TASK_ID=$((10#${shard#shard.})) SLURM_CPUS_PER_TASK=2 bash -euo pipefail -c "$script"
done
check_outputs "$archive" "$stamped"
