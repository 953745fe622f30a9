#!/usr/bin/env bash
# The real program with no display at all: it must end at once with exit
# code 0 and say on standard error why nothing was shown.
# Usage: no_display_test.sh PROGRAM
set -u
program=$1
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR timeout 10 "$program" 2>&1 >/dev/null)
status=$?
fail() { echo "FAIL: $1"; echo "--- stderr:"; echo "$err"; exit 1; }
[[ $status -eq 0 ]] || fail "exit code $status, expected 0"
grep -q "no dialog can be shown (neither DISPLAY nor WAYLAND_DISPLAY is set)" <<<"$err" || fail "no reason given"
grep -q "^Plein ecran: Bouge toi" <<<"$err" || fail "the start-up question is missing"
grep -q "^Kelu GL: The Requested Fullscreen Mode Is Not Supported By" <<<"$err" || fail "the fallback question is missing"
grep -q "^ERROR: Program Will Now Close.$" <<<"$err" || fail "the closing message is missing"
echo "ok: exit 0, reason and messages on standard error"
