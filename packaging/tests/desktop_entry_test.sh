#!/usr/bin/env bash
# desktop_entry_test.sh FILE: the desktop entry passes desktop-file-validate
# with neither error nor warning, and the keys that tie it to the installed
# program, its icon and its running window have the values those have.
set -euo pipefail
entry=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

status=0
report=$(desktop-file-validate "$entry" 2>&1) || status=$?
[[ $status -eq 0 ]] || fail "desktop-file-validate exited with $status"
grep -Eq '(error|warning):' <<<"$report" && fail "desktop-file-validate reported problems"
[[ -z $report ]] || echo "$report"

# key, value: one key per line, as the program and the package lay things out.
while read -r key value; do
  actual=$(sed -n "s/^${key}=//p" "$entry")
  [[ $actual == "$value" ]] || fail "$key is '$actual', expected '$value'"
done <<'EOT'
Type Application
Exec pyramid
Icon pyramid
Terminal false
StartupWMClass OpenGL
EOT
grep -q '^Categories=Graphics;' "$entry" || fail "Categories does not start with the main category Graphics"
# On Wayland a window is tied to its entry by the entry's file name, which
# must be the app_id: SDL's, the executable's name.
[[ $(basename "$entry" .desktop) == "$(sed -n 's/^Exec=//p' "$entry")" ]] ||
  fail "the file is $(basename "$entry"), not named for the program (the Wayland app_id)"

[[ $failures -eq 0 ]] || exit 1
echo "ok: $entry is valid"
