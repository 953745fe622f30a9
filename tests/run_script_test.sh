#!/usr/bin/env bash
# run_script_test.sh SOURCE_DIR BUILD_DIR: scripts/run where no display
# answers, on the build tree as it is. The cases:
#   - no display named;
#   - a WAYLAND_DISPLAY whose socket is not there, or that nothing listens on
#     (a session that has gone);
#   - a DISPLAY with no server behind it;
#   - both.
# Each time scripts/run must:
#   - say, in the program's own words, which display did not answer;
#   - take the virtual X server's path;
#   - say the program's exit code and what it means (27: the Escape it
#     holds), and end with 0, as the program ended as asked;
#   - leave two screenshots of the window in the frame its window manager
#     gives it, so larger than the 800x600 client area by a frame's width;
#   - take them a moment apart, so that the pyramid has turned;
#   - leave the program's output where it says.
# And scripts/run -- --version, where no display answers and where one
# does: the program runs with the arguments after -- (in the virtual X
# server, or on the display), prints its version, and scripts/run ends with
# 0 after saying what the program's 0 means.
set -uo pipefail
source=$1 build=$2
source "$source/tests/support/checks.sh"
shots=$build/screenshots
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# No compositor at the default place of the machine's own session, whatever
# XDG_RUNTIME_DIR names there.
base=(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u SDL_VIDEODRIVER -u PYRAMID_RUN_VIRTUAL
  XDG_RUNTIME_DIR="$scratch" PYRAMID_BUILD="$build")

# run_case NAME REASON ENV...: scripts/run with only ENV as its display
# settings, which must give REASON for taking the virtual server.
run_case() {
  local name=$1 reason=$2 output status
  shift 2
  rm -f "$shots/pyramid-1.png" "$shots/pyramid-2.png" "$shots/pyramid.log"
  output=$("${base[@]}" "$@" "$source/scripts/run" 2>&1)
  status=$?

  grep -qxF "No display answers ($reason): running pyramid in a virtual X server instead." <<<"$output" ||
    problems+=("it does not say 'No display answers ($reason)'")
  [[ $status -eq 0 ]] || problems+=("it ended with $status, not 0 after the program's 27 for Escape")
  grep -qxF "pyramid exited with code 27: Escape ended it, as asked (scripts/run: success)." <<<"$output" ||
    problems+=("it does not say the program's exit code and what it means")
  grep -qxF "Its output:  $shots/pyramid.log" <<<"$output" ||
    problems+=("it does not say where the program's output is")
  [[ -f $shots/pyramid.log ]] || problems+=("there is no $shots/pyramid.log")
  local shot w h
  for shot in "$shots/pyramid-1.png" "$shots/pyramid-2.png"; do
    if [[ ! -s $shot ]]; then
      problems+=("there is no screenshot $shot")
      continue
    fi
    read -r w h < <(identify -format '%w %h\n' "$shot")
    ((w > 800 && w <= 860 && h > 600 && h <= 700)) ||
      problems+=("$shot is ${w}x$h: not the 800x600 window in a window manager's frame")
  done
  if [[ -s $shots/pyramid-1.png && -s $shots/pyramid-2.png ]]; then
    local differing
    differing=$(compare -metric AE "$shots/pyramid-1.png" "$shots/pyramid-2.png" null: 2>&1) || true
    [[ $differing != 0 ]] || problems+=("the two screenshots are the same picture: the pyramid did not turn")
  fi

  report "$name" "virtual X server, 27 said, exit 0, two framed screenshots that differ" \
    "--- scripts/run said:"$'\n'"$output"
}

# A display number nothing listens on.
free=987
while [[ -e /tmp/.X11-unix/X$free ]]; do free=$((free + 1)); done

run_case "nothing set" "neither DISPLAY nor WAYLAND_DISPLAY is set"
run_case "WAYLAND_DISPLAY with no socket" \
  "DISPLAY is not set; no Wayland compositor answers at $scratch/wayland-0 (WAYLAND_DISPLAY=wayland-0)" \
  WAYLAND_DISPLAY=wayland-0
# A socket left behind: bound, then its process gone. Only python3 of the
# tools at hand makes one.
if command -v python3 >/dev/null &&
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$scratch/gone"; then
  run_case "WAYLAND_DISPLAY naming a socket nothing listens on" \
    "DISPLAY is not set; no Wayland compositor answers at $scratch/gone (WAYLAND_DISPLAY=$scratch/gone)" \
    WAYLAND_DISPLAY="$scratch/gone"
else
  echo "skipped: WAYLAND_DISPLAY naming a socket nothing listens on: python3, which makes the socket, is missing"
fi
run_case "DISPLAY with no server" "no X server answers at DISPLAY=:$free; WAYLAND_DISPLAY is not set" \
  DISPLAY=:$free
run_case "both with nothing behind them" \
  "no X server answers at DISPLAY=:$free; no Wayland compositor answers at $scratch/wayland-0 (WAYLAND_DISPLAY=wayland-0)" \
  DISPLAY=:$free WAYLAND_DISPLAY=wayland-0

# The virtual server's path, with an argument: the program answers it at
# once and never asks, and its answer is the run's.
name="no display, with -- --version"
expected=$("$build/pyramid" --version)
output=$("${base[@]}" timeout 120 "$source/scripts/run" -- --version 2>&1)
status=$?
[[ $status -eq 0 ]] || problems+=("it ended with $status, not --version's 0")
grep -q "running pyramid in a virtual X server instead" <<<"$output" ||
  problems+=("it did not take the virtual X server's path")
grep -qF "$expected" <<<"$output" || problems+=("it did not print the program's --version")
grep -q "^error:" <<<"$output" && problems+=("it said an error")
report "$name" "the program's own answer in the virtual server, exit 0" \
  "--- scripts/run said:"$'\n'"$output"

# ---- a display that answers --------------------------------------------------------------------
(
  source "$source/scripts/lib.sh"
  trap '[[ -n ${PYRAMID_XVFB_PID:-} ]] && kill "$PYRAMID_XVFB_PID"' EXIT
  pyramid_start_xvfb 1024x768x24 || { echo "FAIL: a display that answers: no Xvfb"; exit 1; }
  name="a display that answers, with -- --version"
  expected=$("$build/pyramid" --version)
  # A bound only: the program must answer --version at once.
  output=$(env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u SDL_VIDEODRIVER -u PYRAMID_RUN_VIRTUAL \
    XDG_RUNTIME_DIR="$scratch" PYRAMID_BUILD="$build" DISPLAY="$DISPLAY" \
    timeout 120 "$source/scripts/run" -- --version 2>&1)
  status=$?
  [[ $status -eq 0 ]] || problems+=("it ended with $status, not --version's 0")
  grep -q "virtual X server" <<<"$output" && problems+=("it took the virtual X server's path")
  [[ $output == "$expected"$'\n'"pyramid exited with code 0: "* ]] ||
    problems+=("it did not print the program's --version, then what its 0 means")
  report "$name" "the program's own answer, exit 0, no virtual server" \
    "--- scripts/run said:"$'\n'"$output"
) || failures=$((failures + 1))

((failures == 0))
