#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file and build script names its licence on an SPDX line near its top.
#   tools/spdx.sh --check   lists the tracked files without one (exit 1 when there are any)
#   tools/spdx.sh --add     writes the line into them: first line, or right after a #! line
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:---check}
tag='SPDX-License-Identifier: GPL-3.0-or-later'

files() {
    git ls-files -- '*.cpp' '*.h' '*.c' '*.sh' '*.py' '*.bash' '*.cmake' '*.cmake.in' \
        'CMakeLists.txt' '*/CMakeLists.txt' '.ci/run'
}

missing=()
while IFS= read -r f; do
    [ -f "$f" ] || continue
    head -n 3 "$f" | grep -q 'SPDX-License-Identifier:' || missing+=("$f")
done < <(files)

case $mode in
--check)
    if [ ${#missing[@]} -gt 0 ]; then
        printf '%s: no SPDX-License-Identifier line (tools/spdx.sh --add writes it)\n' "${missing[@]}" >&2
        exit 1
    fi
    ;;
--add)
    for f in "${missing[@]}"; do
        case $f in
        *.cpp | *.h | *.c) comment="// $tag" ;;
        *) comment="# $tag" ;;
        esac
        if head -n 1 "$f" | grep -q '^#!'; then
            sed -i "1a $comment" "$f"
        else
            sed -i "1i $comment" "$f"
        fi
    done
    ;;
*)
    echo "usage: tools/spdx.sh --check | --add" >&2
    exit 2
    ;;
esac
