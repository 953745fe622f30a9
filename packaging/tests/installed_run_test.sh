#!/usr/bin/env bash
# installed_run_test.sh DIR: unpacks the .deb in DIR into a scratch root (not
# the system), starts the unpacked program in a virtual X server of its own,
# answers the start-up question No, and checks that the window opens with the
# class the desktop entry names, draws something other than black, and that
# holding Escape ends the program with status 27.
set -euo pipefail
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
for _ in $(seq 100); do [[ -s $scratch/display ]] && break; sleep 0.1; done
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
# wait_window NAME: waits up to fifteen seconds for the window to exist.
wait_window() {
  local id
  for _ in $(seq 300); do
    id=$(window_named "$1")
    [[ -n $id ]] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
# press_on WINDOW KEY SECONDS: focuses the window and holds the key down.
press_on() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool keydown "$2"
  sleep "$3"
  xdotool keyup "$2"
}

question=$(wait_window "Plein ecran") || fail "the start-up question did not appear"
press_on "$question" Escape 0.1
main=$(wait_window "1er essai d'affichage") || fail "the window did not open after answering No"

# The desktop matches the window to its menu entry by this class.
wanted_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/pyramid.desktop")
class=$(xprop -id "$main" WM_CLASS)
[[ $class == *"\"$wanted_class\""* ]] ||
  fail "the window's class is '$class'; the desktop entry names '$wanted_class'"

# Wait for a frame: until the window shows something other than black.
shot=$scratch/window.png
drawn=""
for _ in $(seq 100); do
  if import -window "$main" "$shot" 2>/dev/null; then
    read -r mean colours < <(identify -format '%[fx:mean] %k\n' "$shot")
    if [[ $mean != 0 ]] && ((colours > 16)); then
      drawn=1
      break
    fi
  fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended before drawing"
  sleep 0.1
done
[[ -n $drawn ]] || fail "the window stayed black (mean ${mean:-?}, ${colours:-?} colours)"
size=$(identify -format '%wx%h' "$shot")
[[ $size == 800x600 ]] || fail "the window's picture is $size, expected 800x600"

press_on "$main" Escape 0.3
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after Escape"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 27 ]] || fail "the program ended with status $status after Escape, expected 27"
echo "ok: the installed program drew ($colours colours, mean $mean) and ended with 27 after Escape"
