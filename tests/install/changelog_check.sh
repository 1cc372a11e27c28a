#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# data/changelog.cmake, which makes the Debian changelog and the AppStream release list from
# CHANGELOG.md: a changelog with every kind of text it meets, and the mistakes it must refuse.
# Usage: changelog_check.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the reader on the changelog $1 for version $2; the Debian text lands in $work/debian,
# the release list in $work/releases.xml.
read_changelog() {
  cat >"$work/run.cmake" <<EOF
include($source_dir/data/changelog.cmake)
stampora_changelog("$1" "$2" "Stampora team <team@stampora.example>" 1 "$work/debian" releases)
file(WRITE "$work/releases.xml" "\${releases}")
EOF
  cmake -P "$work/run.cmake"
}

echo "== a changelog with Unreleased entries, Markdown marks and characters CMake lists split on"
cat >"$work/CHANGELOG.md" <<'EOF'
# Changes

## Unreleased

- Not released yet; left out [of both.

## 3.3 (2025-01-06)

- `--relative-to DIR` keeps each photo's folder; see [the guide](docs/user-guide.md)
  and *Настройки → Язык*, a **long** entry that has to be wrapped for the Debian
  changelog, with <tags> & ampersands.
- Short [bracketed] entry.

## 3.2 (2024-02-29)

- The first release.
EOF
read_changelog "$work/CHANGELOG.md" 3.3 || fail "a good changelog refused"
cat >"$work/expected" <<'EOF'
stampora (3.3-1) unstable; urgency=medium

  * --relative-to DIR keeps each photo's folder; see the guide and
    Настройки → Язык, a long entry that has to be wrapped for
    the Debian changelog, with <tags> & ampersands.
  * Short [bracketed] entry.

 -- Stampora team <team@stampora.example>  Mon, 06 Jan 2025 12:00:00 +0000

stampora (3.2-1) unstable; urgency=medium

  * The first release.

 -- Stampora team <team@stampora.example>  Thu, 29 Feb 2024 12:00:00 +0000
EOF
diff -u "$work/expected" "$work/debian" || fail "the Debian changelog differs"
# dpkg reads it back whole and without a warning.
dpkg-parsechangelog -l "$work/debian" --format rfc822 --all >"$work/entries" 2>"$work/warnings" ||
  fail "dpkg-parsechangelog: $(cat "$work/warnings")"
[ "$(grep '^Version: ' "$work/entries" | tr '\n' ' ')" = "Version: 3.3-1 Version: 3.2-1 " ] ||
  fail "dpkg-parsechangelog: $(cat "$work/entries")"
[ ! -s "$work/warnings" ] || fail "dpkg-parsechangelog warns: $(cat "$work/warnings")"

cat >"$work/expected.xml" <<'EOF'
    <release version="3.3" date="2025-01-06">
      <description>
        <ul>
          <li>--relative-to DIR keeps each photo's folder; see the guide and Настройки → Язык, a long entry that has to be wrapped for the Debian changelog, with &lt;tags&gt; &amp; ampersands.</li>
          <li>Short [bracketed] entry.</li>
        </ul>
      </description>
    </release>
    <release version="3.2" date="2024-02-29">
      <description>
        <ul>
          <li>The first release.</li>
        </ul>
      </description>
    </release>
EOF
printf '\n' >>"$work/releases.xml"
diff -u "$work/expected.xml" "$work/releases.xml" || fail "the release list differs"

echo "== mistakes refused, each with its reason"
while IFS='|' read -r name version text reason; do
  printf '%b' "$text" >"$work/bad.md"
  if read_changelog "$work/bad.md" "$version" >"$work/out" 2>&1; then
    fail "$name: accepted"
  fi
  tr -s ' \n' ' ' <"$work/out" | grep -qF "$reason" || fail "$name: not '$reason' but: $(cat "$work/out")"
done <<'EOF'
a release without a date|3.2|# Changes\n\n## 3.2\n\n- One.\n|not "## 3.2"
the project's version not released|3.3|## Unreleased\n\n- Two.\n\n## 3.2 (2024-02-29)\n\n- One.\n|the newest release is 3.2, the project's version is 3.3
no release at all|3.2|# Changes\n\n## Unreleased\n\n- One.\n|no release
text that is no list item|3.2|## 3.2 (2024-02-29)\n\nSome words.\n|not a "- " item: "Some words."
a release without entries|3.2|## 3.2 (2024-02-29)\n\n## 3.1 (2024-01-01)\n\n- One.\n|release 3.2 has no entries
EOF
echo "all checks passed"
