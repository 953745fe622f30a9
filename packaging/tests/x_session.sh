# x_session.sh: what the package tests that run the program share. It is
# sourced after `set -euo pipefail`. It gives a virtual X server of the
# test's own, the windows the program shows, its first frame and its end by
# Escape.
#
# The caller sets, before sourcing it:
#   DEADLINE    seconds that bound every wait
#   scratch     a folder of the test's own, removed at exit; the program's
#               output goes there as pyramid.log
# x_start_server sets DISPLAY. The caller then sets:
#   pid         the program's process, once it has started it
#   compositor  a Wayland compositor it starts on the server, if any
# x_stop, at exit, ends each.
#
# Every step waits for the state it needs (a window shown, a frame drawn, the
# program gone); the deadline only bounds a failure.

xvfb="" pid="" compositor=""
trap 'x_stop; rm -rf "$scratch"' EXIT

# fail MESSAGE: reports the failure with the program's output, and exits.
fail() {
  echo "FAIL: $*"
  [[ -s $scratch/pyramid.log ]] && { echo "--- the program's output:"; cat "$scratch/pyramid.log"; }
  exit 1
}

# The virtual server's start-up and the shown-window lookup are the scripts'.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# x_start_server: starts Xvfb at 1024x768x24 on a display it picks itself (so
# tests side by side never race for one), and exports DISPLAY.
x_start_server() {
  pyramid_start_xvfb 1024x768x24 || fail "the virtual X server did not start"
  xvfb=$PYRAMID_XVFB_PID
}

# x_stop: ends the program, if it still runs, the compositor and the server;
# x_start_server may start another then.
x_stop() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  if [[ -n $compositor ]]; then kill "$compositor" 2>/dev/null || true; fi
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  xvfb="" pid="" compositor=""
}

# wait_window NAME: waits for a window of that name to be shown (viewable),
# and prints its id.
wait_window() {
  local end=$((SECONDS + DEADLINE))
  while ((SECONDS < end)); do
    pyramid_shown_window "$1" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# wait_gone ID NAME: waits until the window ID no longer carries NAME (gone,
# or the id reused by the next client's window).
wait_gone() {
  local end=$((SECONDS + DEADLINE))
  while ((SECONDS < end)); do
    xwininfo -id "$1" 2>/dev/null | grep -qF "\"$2\"" || return 0
    sleep 0.05
  done
  return 1
}

# x_answer_no_and_open: answers the start-up question No and sets main to the
# program's window once it is shown.
x_answer_no_and_open() {
  local question
  question=$(wait_window "Plein ecran") || fail "the start-up question did not appear"
  xdotool windowfocus --sync "$question" 2>/dev/null || true
  xdotool key Escape
  wait_gone "$question" "Plein ecran" || fail "the start-up question did not take the answer"
  main=$(wait_window "1er essai d'affichage") || fail "the window did not open after answering No"
}

# x_wait_first_frame [covering]: waits until the window shows something other
# than black, keeping the picture as $scratch/window.png; sets mean and
# colours. With "covering", the program's picture must cover the window
# (a compositor's output) to its black corners, so that what the compositor
# draws itself does not count.
x_wait_first_frame() {
  local shot=$scratch/window.png end=$((SECONDS + DEADLINE)) corners
  local measure='%[fx:mean] %k %[fx:p{0,0}.intensity+p{w-1,0}.intensity+p{0,h-1}.intensity+p{w-1,h-1}.intensity]\n'
  mean="" colours=""
  while ((SECONDS < end)); do
    if import -window "$main" "$shot" 2>/dev/null; then
      read -r mean colours corners < <(identify -format "$measure" "$shot")
      if [[ $mean != 0 ]] && ((colours > 16)) && [[ ${1:-} != covering || $corners == 0 ]]; then
        return 0
      fi
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended before drawing"
    sleep 0.05
  done
  fail "the window showed no frame of the program (mean ${mean:-?}, ${colours:-?} colours, corners ${corners:-?})"
}

# x_end_with_escape [as-is]: holds Escape on the window until the program has
# gone, however many frames it takes to be seen, and checks it ended with 27.
# With "as-is" the input focus is left where it is (a fresh server's, which
# follows the pointer) instead of being set on the window: weston's X11
# output, given the focus while it has it already, can take the keyboard
# away from its client for good.
x_end_with_escape() {
  if [[ ${1:-} != as-is ]]; then
    xdotool windowfocus --sync "$main" 2>/dev/null || true
  fi
  xdotool keydown Escape
  local end=$((SECONDS + DEADLINE))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.05; done
  xdotool keyup Escape
  kill -0 "$pid" 2>/dev/null && fail "the program did not end with Escape held"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [[ $status -eq 27 ]] || fail "the program ended with status $status after Escape, expected 27"
}
