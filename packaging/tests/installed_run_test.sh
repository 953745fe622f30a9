#!/usr/bin/env bash
# installed_run_test.sh DIR: the program of the .deb in DIR, unpacked into a
# scratch root (not the system), runs. The test:
#   - checks that the unpacked program's --version names the package's
#     version;
#   - starts it in a virtual X server of its own and answers the start-up
#     question No;
#   - checks that the window opens with the class the desktop entry names,
#     and draws something other than black;
#   - checks that holding Escape ends the program with status 27.
set -euo pipefail
DEADLINE=60
dir=$1
debs=("$dir"/*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "FAIL: no .deb in $dir"; exit 1; }

scratch=$(mktemp -d)
source "$(dirname "$0")/x_session.sh"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/pyramid
[[ -x $program ]] || fail "the package has no executable usr/bin/pyramid"

# The packaged program names the package's version, with no display to reach.
deb_version=$(dpkg-deb -f "$deb" Version)
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version 2>&1) ||
  fail "the installed program's --version ended with $?: $answer"
[[ $(head -n1 <<<"$answer") == "pyramid $deb_version" ]] ||
  fail "the installed program's --version begins '$(head -n1 <<<"$answer")', not 'pyramid $deb_version'"

x_start_server
(cd "$scratch" && exec "$program") >"$scratch/pyramid.log" 2>&1 &
pid=$!
x_answer_no_and_open

# The desktop matches the window to its menu entry by this class.
wanted_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/pyramid.desktop")
class=$(xprop -id "$main" WM_CLASS)
[[ $class == *"\"$wanted_class\""* ]] ||
  fail "the window's class is '$class'; the desktop entry names '$wanted_class'"

x_wait_first_frame
size=$(identify -format '%wx%h' "$scratch/window.png")
[[ $size == 800x600 ]] || fail "the window's picture is $size, expected 800x600"

x_end_with_escape
echo "ok: the installed program says '$(head -n1 <<<"$answer")' to --version, drew ($colours colours, mean $mean) and ended with 27 after Escape"
