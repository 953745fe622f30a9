#!/usr/bin/env bash
# installed_run_test.sh DIR: unpacks the .deb in DIR into a scratch root (not
# the system), starts the unpacked program in a virtual X server of its own,
# answers the start-up question No, and checks that the window opens with the
# class the desktop entry names, draws something other than black, and that
# holding Escape ends the program with status 27.
#
# Every step waits for the state it needs (a window shown, a frame drawn, the
# program gone); the deadline, DEADLINE seconds, only bounds a failure.
set -euo pipefail
DEADLINE=60
dir=$1
debs=("$dir"/*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "FAIL: no .deb in $dir"; exit 1; }

scratch=$(mktemp -d)
xvfb="" pid=""
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [[ -s $scratch/pyramid.log ]] && { echo "--- the program's output:"; cat "$scratch/pyramid.log"; }
  exit 1
}

root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/pyramid
[[ -x $program ]] || fail "the package has no executable usr/bin/pyramid"

# The server picks a free display itself and writes its number, so tests
# running side by side never race for one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" \
  >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
end=$((SECONDS + DEADLINE))
while [[ ! -s $scratch/display ]] && ((SECONDS < end)); do sleep 0.05; done
[[ -s $scratch/display ]] || fail "the virtual X server did not start: $(cat "$scratch/xvfb.log")"
DISPLAY=:$(head -n1 "$scratch/display")
export DISPLAY
unset WAYLAND_DISPLAY
xdpyinfo >/dev/null 2>&1 || fail "the virtual X server $DISPLAY does not answer"

(cd "$scratch" && exec "$program") >"$scratch/pyramid.log" 2>&1 &
pid=$!

# window_named NAME: the id of the first window with that exact name (xwininfo,
# because SDL names its windows with UTF-8 properties xdotool does not search).
window_named() {
  xwininfo -root -tree 2>/dev/null | awk -v want="\"$1\":" 'index($0, want) { print $1; exit }'
}
# wait_window NAME: waits for a window of that name to be shown (viewable),
# and prints its id.
wait_window() {
  local id end=$((SECONDS + DEADLINE))
  while ((SECONDS < end)); do
    id=$(window_named "$1")
    if [[ -n $id ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      echo "$id"
      return 0
    fi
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

question=$(wait_window "Plein ecran") || fail "the start-up question did not appear"
xdotool windowfocus --sync "$question" 2>/dev/null || true
xdotool key Escape
wait_gone "$question" "Plein ecran" || fail "the start-up question did not take the answer"
main=$(wait_window "1er essai d'affichage") || fail "the window did not open after answering No"

# The desktop matches the window to its menu entry by this class.
wanted_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/pyramid.desktop")
class=$(xprop -id "$main" WM_CLASS)
[[ $class == *"\"$wanted_class\""* ]] ||
  fail "the window's class is '$class'; the desktop entry names '$wanted_class'"

# Wait for a frame: until the window shows something other than black.
shot=$scratch/window.png
drawn=""
end=$((SECONDS + DEADLINE))
while ((SECONDS < end)); do
  if import -window "$main" "$shot" 2>/dev/null; then
    read -r mean colours < <(identify -format '%[fx:mean] %k\n' "$shot")
    if [[ $mean != 0 ]] && ((colours > 16)); then
      drawn=1
      break
    fi
  fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended before drawing"
  sleep 0.05
done
[[ -n $drawn ]] || fail "the window stayed black (mean ${mean:-?}, ${colours:-?} colours)"
size=$(identify -format '%wx%h' "$shot")
[[ $size == 800x600 ]] || fail "the window's picture is $size, expected 800x600"

# Escape is held until the program has gone, however many frames it takes to
# be seen.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool keydown Escape
end=$((SECONDS + DEADLINE))
while kill -0 "$pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.05; done
xdotool keyup Escape
kill -0 "$pid" 2>/dev/null && fail "the program did not end with Escape held"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 27 ]] || fail "the program ended with status $status after Escape, expected 27"
echo "ok: the installed program drew ($colours colours, mean $mean) and ended with 27 after Escape"
