#!/usr/bin/env bash
# run_script_test.sh SOURCE_DIR BUILD_DIR: scripts/run where no display
# answers, on the build tree as it is. It must end with the program's exit
# code, as it does on a display (27 after the Escape it holds), say so, and
# leave two screenshots of the window in the frame its window manager gives
# it (so larger than the 800x600 client area, by a frame's width), taken a
# moment apart (so the pyramid has turned), and the program's output where
# it says.
set -uo pipefail
source=$1 build=$2
shots=$build/screenshots
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -f "$shots/pyramid-1.png" "$shots/pyramid-2.png" "$shots/pyramid.log"
output=$(env -u DISPLAY -u WAYLAND_DISPLAY PYRAMID_BUILD="$build" "$source/scripts/run" 2>&1)
status=$?

[[ $status -eq 27 ]] || fail "scripts/run ended with $status, not the program's 27 after Escape"
grep -qx "pyramid exited with code 27." <<<"$output" || fail "it does not say the program's exit code"
grep -qxF "Its output:  $shots/pyramid.log" <<<"$output" || fail "it does not say where the program's output is"
[[ -f $shots/pyramid.log ]] || fail "there is no $shots/pyramid.log"
for shot in "$shots/pyramid-1.png" "$shots/pyramid-2.png"; do
  if [[ ! -s $shot ]]; then
    fail "there is no screenshot $shot"
    continue
  fi
  read -r w h < <(identify -format '%w %h\n' "$shot")
  ((w > 800 && w <= 860 && h > 600 && h <= 700)) ||
    fail "$shot is ${w}x$h: not the 800x600 window in a window manager's frame"
done
if [[ -s $shots/pyramid-1.png && -s $shots/pyramid-2.png ]]; then
  differing=$(compare -metric AE "$shots/pyramid-1.png" "$shots/pyramid-2.png" null: 2>&1) || true
  [[ $differing != 0 ]] || fail "the two screenshots are the same picture: the pyramid did not turn"
fi

if ((failures)); then
  echo "--- scripts/run said:"
  echo "$output"
  exit 1
fi
echo "ok: scripts/run ended with 27 and left two framed screenshots that differ"
