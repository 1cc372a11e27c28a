#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs them.
#
#   tools/fuzz.sh ci              build, replay fuzz/regress/, then fuzz each target briefly
#                                 (FUZZ_CI_SECONDS per target, 15 by default: about 90 s in all)
#   tools/fuzz.sh run [SECONDS]   build, replay, then fuzz each target for SECONDS (default 600)
#                                 with a corpus kept in the build folder between runs
#   tools/fuzz.sh replay          build and replay fuzz/regress/ only
#
# FUZZ_TARGETS="exif ini" limits the targets; FUZZ_BUILD_DIR picks the build folder
# (build-fuzz by default). A crash leaves its input in $FUZZ_BUILD_DIR/artifacts/<target>/;
# once fixed, keep it as fuzz/regress/<target>/<short-name>. An input that still fails is kept in
# fuzz/open/<target>/ (see its README) until it is mended: the ci mode then replays that target's
# kept cases but does not fuzz it, so that CI does not fail on the fault already known.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
mode=${1:-ci}
targets=(${FUZZ_TARGETS:-exif ini datetext pipeline lossless splice heif xmp})

case "$mode" in
  ci) seconds=${FUZZ_CI_SECONDS:-15} ;;
  run) seconds=${2:-600} ;;
  replay) seconds=0 ;;
  *) echo "usage: $0 ci | run [SECONDS] | replay" >&2; exit 2 ;;
esac

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DSTAMPORA_FUZZ=ON -DSTAMPORA_BUILD_TESTS=OFF -DSTAMPORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target stampora_fuzz -j"$(nproc)"

bin=$build/bin
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

dict_of() {
  case "$1" in
    exif|pipeline|lossless|splice) echo "$root/fuzz/jpeg.dict" ;;
    *) echo "$root/fuzz/$1.dict" ;;
  esac
}

# Every kept crash, through its target once.
for t in "${targets[@]}"; do
  shopt -s nullglob
  cases=("$root/fuzz/regress/$t"/*)
  shopt -u nullglob
  [ ${#cases[@]} -eq 0 ] && continue
  echo "== replay $t: ${#cases[@]} case(s)"
  "$bin/fuzz_$t" -runs=1 "${cases[@]}" 2>"$build/replay-$t.log" || {
    cat "$build/replay-$t.log" >&2
    echo "fuzz: a regression case of $t fails" >&2
    exit 1
  }
done
[ "$seconds" -eq 0 ] && exit 0

for t in "${targets[@]}"; do
  if [ "$mode" = ci ] && compgen -G "$root/fuzz/open/$t/*" >/dev/null; then
    echo "== fuzz $t: not in the short run while fuzz/open/$t/ holds an input not mended yet"
    continue
  fi
  if [ "$mode" = ci ]; then
    corpus=$(mktemp -d)
  else
    corpus=$build/corpus/$t
    mkdir -p "$corpus"
  fi
  artifacts=$build/artifacts/$t/
  mkdir -p "$artifacts"
  echo "== fuzz $t for ${seconds}s"
  status=0
  "$bin/fuzz_$t" "$corpus" "$build/fuzz/seeds/$t" -dict="$(dict_of "$t")" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
    -artifact_prefix="$artifacts" -print_final_stats=1 2>"$build/fuzz-$t.log" || status=$?
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz-$t.log" || true
  [ "$mode" = ci ] && rm -rf "$corpus"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$build/fuzz-$t.log" >&2
    echo "fuzz: $t failed; the input is in $artifacts" >&2
    exit 1
  fi
done
