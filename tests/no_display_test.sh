#!/usr/bin/env bash
# The real program where no display answers: none set, a display number
# with no server, a name that is not a display, and a server that refuses the
# connection (it wants a cookie we do not have). Each time it must end at
# once with exit code 0, say once which display it could not reach and why,
# and give every message on standard error instead.
# Usage: no_display_test.sh PROGRAM
set -u
program=$1
scratch=$(mktemp -d)
xvfb=""
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
status=0

# run_case NAME REASON ENV...: runs the program with only ENV as its display
# settings and checks its standard error for REASON and the messages.
run_case() {
  local name=$1 reason=$2 err code
  shift 2
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u XAUTHORITY "$@" \
    timeout 10 "$program" 2>&1 >/dev/null)
  code=$?
  local problems=()
  ((code == 0)) || problems+=("exit code $code, expected 0")
  [[ $(grep -c "no dialog can be shown" <<<"$err") -eq 1 ]] || problems+=("the reason is not given once")
  grep -qF "no dialog can be shown ($reason" <<<"$err" || problems+=("the reason is not \"$reason\"")
  grep -q "^Plein ecran: Bouge toi" <<<"$err" || problems+=("the start-up question is missing")
  grep -q "^Kelu GL: The Requested Fullscreen Mode Is Not Supported By" <<<"$err" ||
    problems+=("the fallback question is missing")
  grep -q "^ERROR: Program Will Now Close.$" <<<"$err" || problems+=("the closing message is missing")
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
  xauth -q -f "$scratch/cookie" add :0 MIT-MAGIC-COOKIE-1 "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" 2>/dev/null
  Xvfb -displayfd 3 -auth "$scratch/cookie" -screen 0 640x480x24 -nolisten tcp 3>"$scratch/display" \
    >/dev/null 2>&1 &
  xvfb=$!
  end=$((SECONDS + 60))
  while [[ ! -s $scratch/display ]] && ((SECONDS < end)); do sleep 0.05; done
  if [[ -s $scratch/display ]]; then
    n=$(head -n1 "$scratch/display")
    run_case "refused" "the X server at DISPLAY=:$n refused the connection" DISPLAY=:$n \
      XAUTHORITY="$scratch/none"
  else
    echo "FAIL: refused: Xvfb with a cookie did not start"
    status=1
  fi
else
  echo "FAIL: refused: Xvfb and xauth are needed (packages xvfb and xauth; scripts/test installs them)"
  status=1
fi
exit $status
