# lib.sh: shared by the scripts: installs the Debian/Ubuntu packages the
# project needs when they are missing, and builds it. Sourced, not run.

PYRAMID_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PYRAMID_BUILD=${PYRAMID_BUILD:-$PYRAMID_ROOT/build}

# Build and unit-test dependencies; what scripts/run needs without a display;
# what the end-to-end tests (on X servers, weston and the desktop
# compositors), the benchmarks and the packaging need; the
# cross-build of pyramid.exe (MinGW-w64, and icotool for its icon) and Wine,
# which runs it in the tests.
PYRAMID_BUILD_PACKAGES=(build-essential cmake pkg-config libsdl2-dev libx11-dev libgl-dev
  libglu1-mesa-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libgtest-dev libpng-dev libwayland-dev)
PYRAMID_RUN_PACKAGES=(xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick openbox)
PYRAMID_E2E_PACKAGES=(libxtst-dev libxrandr-dev libxfixes-dev libxss-dev xserver-xorg-core
  xserver-xorg-video-dummy openbox valgrind weston libdecor-0-plugin-1-cairo dbus-daemon
  python3-dbus python3-gi)
# The scenarios on desktop compositors (label desktops): sway and cage, with
# wtype to type and grim to take pictures; python3 reads swaymsg's answers,
# and setpriv and useradd (util-linux, passwd: always there) run them as a
# user of their own when the tests run as root; Xwayland for the X11
# scenarios on sway, whose user lets ours in with xhost (x11-xserver-utils).
PYRAMID_DESKTOP_PACKAGES=(sway cage wtype grim python3 xwayland x11-xserver-utils)
PYRAMID_BENCH_PACKAGES=(mesa-utils valgrind gnuplot-nox python3 binutils)
PYRAMID_PACKAGE_PACKAGES=(dpkg-dev file gzip desktop-file-utils man-db groff-base librsvg2-bin lintian
  mmdebstrap weston)
PYRAMID_RELIABILITY_PACKAGES=(clang libclang-rt-dev llvm)
PYRAMID_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 icoutils)
# Wine loads these X libraries when it runs, and apt installs them only as
# recommendations, which the scripts leave out.
PYRAMID_WINE_PACKAGES=(wine wine64 libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1
  libxcomposite1 libxxf86vm1 libxfixes3 libgl1)

pyramid_missing_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

# pyramid_install PACKAGE...: installs those that are missing, with sudo when
# not root.
pyramid_install() {
  local missing
  missing=$(pyramid_missing_packages "$@")
  [[ -z $missing ]] && return 0
  if ! command -v apt-get >/dev/null; then
    echo "error: these packages are missing and apt-get is not available: $missing" >&2
    return 1
  fi
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "Installing: $missing"
  # Waits for another package manager (an unattended upgrade, another
  # script) to finish rather than failing on its lock.
  local wait=(-o DPkg::Lock::Timeout=900)
  # shellcheck disable=SC2086
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -qq \
      --no-install-recommends $missing
}

# pyramid_configure [CMAKE_ARGS...]: configures build/ once, or again with
# the arguments given.
pyramid_configure() {
  if [[ ! -f $PYRAMID_BUILD/CMakeCache.txt ]]; then
    cmake -S "$PYRAMID_ROOT" -B "$PYRAMID_BUILD" "$@" || return 1
  elif [[ $# -gt 0 ]]; then
    cmake "$PYRAMID_BUILD" "$@" >/dev/null || return 1
  fi
}

# pyramid_build [CMAKE_ARGS...]: configures, then builds everything stale.
pyramid_build() {
  pyramid_configure "$@" && cmake --build "$PYRAMID_BUILD" -j "$(nproc)"
}

# pyramid_build_windows [CMAKE_ARGS...]: configures and builds build-windows/pyramid.exe
# (preset windows: MinGW-w64, the platform's own Win32, OpenGL and GLU).
pyramid_build_windows() {
  (cd "$PYRAMID_ROOT" && cmake --preset windows "$@" >/dev/null &&
    cmake --build --preset windows -j "$(nproc)")
}

# pyramid_build_program: configures, then builds build/pyramid only.
pyramid_build_program() {
  pyramid_configure && cmake --build "$PYRAMID_BUILD" -j "$(nproc)" --target pyramid
}

# pyramid_build_installable: configures, then builds what `cmake --install`
# and the .deb take: the program and its compressed documents.
pyramid_build_installable() {
  pyramid_configure &&
    cmake --build "$PYRAMID_BUILD" -j "$(nproc)" --target pyramid pyramid_compressed_docs
}

# pyramid_quietly LOG COMMAND...: runs the command with its output in LOG,
# and shows that output only when the command fails.
pyramid_quietly() {
  local log=$1 status=0
  shift
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    cat "$log" >&2
    echo "error: '$*' failed with exit code $status (output above, kept in $log)" >&2
  fi
  return $status
}

# pyramid_start_xvfb WIDTHxHEIGHTxDEPTH [XVFB_ARGS...]: starts a virtual X
# server, with those further arguments, on a display number it picks itself
# (so nothing starting a server at the same moment can take the same one),
# exports DISPLAY, unsets WAYLAND_DISPLAY and sets PYRAMID_XVFB_PID; returns
# once the server answers, or 1 with a message when it does not start within
# a minute. The server's messages go to the file PYRAMID_XVFB_LOG, where set.
# The caller stops it.
pyramid_start_xvfb() {
  local number end=$((SECONDS + 60))
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$@" -nolisten tcp -noreset 3>"$number" >/dev/null \
    2>"${PYRAMID_XVFB_LOG:-/dev/null}" &
  PYRAMID_XVFB_PID=$!
  until [[ -s $number ]]; do
    if ! kill -0 "$PYRAMID_XVFB_PID" 2>/dev/null || ((SECONDS >= end)); then
      echo "error: the virtual X server (Xvfb) did not start" >&2
      rm -f "$number"
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=:$(head -n1 "$number")
  rm -f "$number"
  unset WAYLAND_DISPLAY
  until xdpyinfo >/dev/null 2>&1; do
    if ((SECONDS >= end)); then
      echo "error: the virtual X server $DISPLAY does not answer" >&2
      return 1
    fi
    sleep 0.05
  done
}

# pyramid_shown_window NAME: prints the id of the first window with exactly
# that name when it is shown (viewable); status 1 while none is. (xwininfo,
# not xdotool, because SDL names its windows with UTF-8 properties that
# xdotool's name search does not read.)
pyramid_shown_window() {
  local id
  id=$(xwininfo -root -tree 2>/dev/null | awk -v want="\"$1\":" 'index($0, want) { print $1; exit }')
  [[ -n $id ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
}
