#!/usr/bin/env bash
# man_page_test.sh FILE VERSION CHANGELOG: the manual page renders and says
# what it must.
#   - man renders the page without a warning, no line over 80 columns;
#   - the text has the program's name and the version;
#   - it has the date of the version's entry in CHANGELOG, not the day it
#     was built;
#   - it has every section a reader looks for.
set -euo pipefail
# One known locale, so the page renders the same and widths count characters.
export LC_ALL=C.UTF-8
page=$1 version=$2 changelog=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

status=0
text=$(MANWIDTH=80 man --warnings -l "$page" 2>"${TMPDIR:-/tmp}/man-warnings.$$" | cat) || status=$?
warnings=$(cat "${TMPDIR:-/tmp}/man-warnings.$$")
rm -f "${TMPDIR:-/tmp}/man-warnings.$$"
[[ $status -eq 0 ]] || fail "man exited with $status"
[[ -z $warnings ]] || fail "man or groff warned: $warnings"

while IFS= read -r wanted; do
  grep -qxF -- "$wanted" <<<"$text" || fail "the rendered page has no line '$wanted'"
done <<'EOT'
NAME
SYNOPSIS
DESCRIPTION
OPTIONS
KEYS
EXIT STATUS
SIGNALS
ENVIRONMENT
       pyramid - a colour-shaded pyramid tumbling in an OpenGL window
EOT
grep -q "^PYRAMID(6) " <<<"$text" || fail "the header does not name PYRAMID(6)"
grep -q "^pyramid ${version//./\\.} " <<<"$text" || fail "the footer does not carry version $version"
# The date of the first entry's trailer line, " -- NAME <MAIL>  DATE".
entry_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n1)" +%Y-%m-%d)
grep -q "^pyramid ${version//./\\.} .* $entry_date .*PYRAMID(6)$" <<<"$text" ||
  fail "the footer does not carry the changelog's date $entry_date: $(tail -n1 <<<"$text")"
for words in 'Escape' 'SIGTERM' 'usually 27' 'Plein ecran' '800 by 600' '--help' '--version'; do
  grep -qF -- "$words" <<<"$text" || fail "the page does not mention '$words'"
done
# 80 columns, as asked: no line runs over.
while IFS= read -r line; do
  ((${#line} <= 80)) || fail "a line is wider than 80 columns: '$line'"
done <<<"$text"

if [[ $failures -ne 0 ]]; then
  echo "--- rendered:"; echo "$text"
  exit 1
fi
echo "ok: $page renders ($(wc -l <<<"$text") lines)"
