#!/usr/bin/env bash
# The real program where no display answers. The cases:
#   - none set;
#   - a display number with no server;
#   - a name that is not a display;
#   - a Wayland display with no compositor;
#   - a server that refuses the connection (it wants a cookie we do not
#     have).
# Each time the program must end at once with exit code 0. It must say once
# which display it could not reach and why, and give every message on
# standard error instead.
# display_probe, which scripts/run asks, must give the same reason, with
# exit code 1. Once the cookie is given, it must name the X server.
# Usage: no_display_test.sh PROGRAM DISPLAY_PROBE
set -u
program=$1 probe=$2
scratch=$(mktemp -d)
xvfb=""
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
status=0

# The environment with none of the variables that choose a display.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_RUNTIME_DIR -u XAUTHORITY
  -u SDL_VIDEODRIVER)

# run_case NAME REASON ENV...: runs the program with only ENV as its display
# settings and checks its standard error for REASON and the messages, and
# the probe for the reason the program gave.
run_case() {
  local name=$1 reason=$2 err code said probe_code
  shift 2
  err=$("${no_display[@]}" "$@" timeout 10 "$program" 2>&1 >/dev/null)
  code=$?
  said=$("${no_display[@]}" "$@" timeout 10 "$probe" 2>/dev/null)
  probe_code=$?
  local problems=()
  ((code == 0)) || problems+=("exit code $code, expected 0")
  [[ $(grep -c "no dialog can be shown" <<<"$err") -eq 1 ]] || problems+=("the reason is not given once")
  grep -qF "no dialog can be shown ($reason" <<<"$err" || problems+=("the reason is not \"$reason\"")
  grep -q "^Plein ecran: Bouge toi" <<<"$err" || problems+=("the start-up question is missing")
  grep -q "^Kelu GL: The Requested Fullscreen Mode Is Not Supported By" <<<"$err" ||
    problems+=("the fallback question is missing")
  grep -q "^ERROR: Program Will Now Close.$" <<<"$err" || problems+=("the closing message is missing")
  local given
  given=$(sed -n 's/^pyramid: no dialog can be shown (\(.*\)); messages follow here$/\1/p' <<<"$err")
  ((probe_code == 1)) || problems+=("display_probe's exit code is $probe_code, expected 1")
  [[ $said == "$given" ]] || problems+=("display_probe says \"$said\", the program \"$given\"")
  if ((${#problems[@]})); then
    echo "FAIL: $name: ${problems[*]}"
    echo "--- stderr:"
    echo "$err"
    status=1
  else
    echo "ok: $name"
  fi
}

# A display number nothing listens on.
free=987
while [[ -e /tmp/.X11-unix/X$free ]]; do free=$((free + 1)); done

run_case "nothing set" "neither DISPLAY nor WAYLAND_DISPLAY is set"
run_case "no server" "no X server answers at DISPLAY=:$free" DISPLAY=:$free
run_case "not a display name" "DISPLAY=garbage is not a display name" DISPLAY=garbage
run_case "no Wayland compositor" "DISPLAY is not set; no Wayland compositor answers at $scratch/wayland-9" \
  WAYLAND_DISPLAY=wayland-9 XDG_RUNTIME_DIR="$scratch"

# A server that wants a cookie, asked without one.
if command -v Xvfb >/dev/null && command -v xauth >/dev/null; then
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  xauth -q -f "$scratch/cookie" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
  Xvfb -displayfd 3 -auth "$scratch/cookie" -screen 0 640x480x24 -nolisten tcp 3>"$scratch/display" \
    >/dev/null 2>&1 &
  xvfb=$!
  end=$((SECONDS + 60))
  while [[ ! -s $scratch/display ]] && ((SECONDS < end)); do sleep 0.05; done
  if [[ -s $scratch/display ]]; then
    n=$(head -n1 "$scratch/display")
    run_case "refused" "the X server at DISPLAY=:$n refused the connection" DISPLAY=:$n \
      XAUTHORITY="$scratch/none"
    # The server reads any entry of its file; a client wants one for its display.
    xauth -q -f "$scratch/cookie" add :$n MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
    said=$("${no_display[@]}" DISPLAY=:$n XAUTHORITY="$scratch/cookie" timeout 10 "$probe" 2>/dev/null)
    probe_code=$?
    if ((probe_code == 0)) && [[ $said == x11 ]]; then
      echo "ok: answering: display_probe names the X server"
    else
      echo "FAIL: answering: display_probe with the cookie said \"$said\" with exit code $probe_code, not x11 and 0"
      status=1
    fi
  else
    echo "FAIL: refused: Xvfb with a cookie did not start"
    status=1
  fi
else
  echo "FAIL: refused: Xvfb and xauth are needed (packages xvfb and xauth; scripts/test installs them)"
  status=1
fi
exit $status
