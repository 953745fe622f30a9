# lib.sh: shared by the scripts: installs the Debian/Ubuntu packages the
# project needs when they are missing, and builds it. Sourced, not run.

PYRAMID_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PYRAMID_BUILD=${PYRAMID_BUILD:-$PYRAMID_ROOT/build}

# The packages, by what needs them:
#   PROGRAM   building the program (all scripts/package needs for the .deb,
#             with PYRAMID_PACKAGE_PACKAGES);
#   BUILD     that, Mesa's drivers it draws with, and the unit tests' libraries;
#   RUN       scripts/run's virtual X server, where no display answers;
#   the rest  the end-to-end tests (X servers, weston, the desktop
#             compositors, sshd and ssh with xauth for X11 forwarding), the
#             benchmarks, the package tests, the sanitizers, pyramid.exe's
#             cross-build (MinGW-w64, icotool for its icon) and Wine, which
#             runs it in the tests.
PYRAMID_PROGRAM_PACKAGES=(build-essential cmake pkg-config libsdl2-dev libx11-dev libgl-dev
  libglu1-mesa-dev libegl-dev libwayland-dev libxcb-glx0-dev)
PYRAMID_BUILD_PACKAGES=("${PYRAMID_PROGRAM_PACKAGES[@]}" libegl-mesa0 libgl1-mesa-dri libgtest-dev
  libpng-dev)
PYRAMID_RUN_PACKAGES=(xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick openbox)
# The X servers of the e2e scenarios beside Xvfb: Xorg's dummy driver, Xvnc
# (TigerVNC) and Xephyr.
PYRAMID_E2E_PACKAGES=(libxtst-dev libxrandr-dev libxfixes-dev libxss-dev xserver-xorg-core
  xserver-xorg-video-dummy tigervnc-standalone-server xserver-xephyr openbox valgrind weston
  libdecor-0-plugin-1-cairo dbus-daemon python3-dbus python3-gi zenity locales at-spi2-core
  python3-pyatspi openssh-server openssh-client xauth)
# The scenarios on desktop compositors (label desktops): sway and cage, with
# wtype to type and grim to take pictures; python3 reads swaymsg's answers,
# and setpriv and useradd (util-linux, passwd: always there) run them as a
# user of their own when the tests run as root. mutter, with its Xwayland, on
# a dbus-daemon of the harness's own, typed into through its remote-desktop
# interface by Debian's python3 with its dbus module. kwin, with Breeze to
# draw its frames and the fake-input protocol its key tool is built from
# (plasma-wayland-protocols); its bus and scripts need dbus-daemon,
# python3-dbus and python3-gi too. Xwayland for the X11 scenarios on sway,
# mutter and kwin; xhost (x11-xserver-utils) lets our user into sway's and
# mutter's, and xrandr looks at mutter's.
PYRAMID_DESKTOP_PACKAGES=(sway cage wtype grim python3 mutter xwayland dbus-daemon python3-dbus
  python3-gi x11-xserver-utils kwin-wayland kwin-style-breeze plasma-wayland-protocols)
PYRAMID_BENCH_PACKAGES=(mesa-utils libglfw3-dev valgrind gnuplot-nox python3 binutils weston libdecor-0-plugin-1-cairo
  xserver-xorg-core xserver-xorg-video-dummy)
# The web build (preset web) and its tests: Debian's Emscripten, Chromium
# and Firefox ESR for the browsers, node and npm for the test tools
# (puppeteer-core and pngjs, by `npm ci` from tests/web's lock file), zip
# for scripts/package web.
PYRAMID_WEB_PACKAGES=(emscripten chromium firefox-esr nodejs npm zip)
# Making the .deb (dpkg-shlibdeps; gzip for the manual and the changelog);
# what the package tests use besides.
PYRAMID_PACKAGE_PACKAGES=(dpkg-dev file gzip)
PYRAMID_PACKAGE_TEST_PACKAGES=(desktop-file-utils man-db groff-base librsvg2-bin lintian mmdebstrap
  weston)
PYRAMID_RELIABILITY_PACKAGES=(clang libclang-rt-dev llvm)
PYRAMID_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 icoutils)
# Wine loads these X libraries when it runs, and apt installs them only as
# recommendations, which the scripts leave out.
PYRAMID_WINE_PACKAGES=(wine wine64 libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1
  libxcomposite1 libxxf86vm1 libxfixes3 libgl1)

# The cross-build for arm64 (preset arm64): Debian's cross compiler and the
# arm64 build of the program's libraries, installed beside the machine's own
# (pyramid_install_arm64 adds the architecture); all scripts/package arm64
# needs, with PYRAMID_PACKAGE_PACKAGES.
PYRAMID_ARM64_BUILD_PACKAGES=(gcc-aarch64-linux-gnu g++-aarch64-linux-gnu libsdl2-dev:arm64
  libx11-dev:arm64 libgl-dev:arm64 libglu1-mesa-dev:arm64 libegl-dev:arm64 libwayland-dev:arm64
  libxrandr-dev:arm64 libxcb-glx0-dev:arm64)
# The arm64 tests (label arm64, and the arm64 package's root): the unit
# tests' libraries and Mesa's drivers in arm64; qemu-user runs the arm64
# program, and qemu-user-static's binfmt_misc registration the programs it
# starts itself and those of an arm64 Debian root (the package tests, whose
# mmdebstrap wants arch-test).
PYRAMID_ARM64_TEST_PACKAGES=(libegl-mesa0:arm64 libgl1-mesa-dri:arm64 libgtest-dev:arm64
  libpng-dev:arm64 qemu-user qemu-user-static binfmt-support arch-test)
PYRAMID_ARM64_PACKAGES=("${PYRAMID_ARM64_BUILD_PACKAGES[@]}" "${PYRAMID_ARM64_TEST_PACKAGES[@]}")

# pyramid_missing_packages PACKAGE...: those not installed, each named once,
# in the order first given. Installed is dpkg's third status word: a held
# package ("hold ok installed") is there; one removed with its configuration
# left ("deinstall ok config-files") or half-installed is not.
pyramid_missing_packages() {
  local p state missing=()
  local -A seen=()
  for p in "$@"; do
    [[ -n ${seen[$p]:-} ]] && continue
    seen[$p]=1
    state=
    read -r _ _ state < <(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null) || true
    [[ $state == installed ]] || missing+=("$p")
  done
  echo "${missing[@]}"
}

# What every install runs after `apt-get update`, and what the command
# printed for a person to run names too: yes to apt-get's own question (the
# script has asked its own, pyramid_plan), and no recommendations. The
# scripts add only -qq (their output goes to the log) and
# -o DPkg::Lock::Timeout=900 (they wait for another package manager).
PYRAMID_APT_INSTALL=(install -y --no-install-recommends)

# pyramid_admin_command PACKAGE...: the one command that installs them, as
# the scripts run it.
pyramid_admin_command() {
  echo "apt-get update && apt-get ${PYRAMID_APT_INSTALL[*]} $*"
}

# pyramid_lists_missing: whether apt has no package lists yet (a fresh
# container, or one whose lists were cleaned): then `apt-get install` finds
# nothing to install until `apt-get update` has run.
pyramid_lists_missing() {
  ! compgen -G "${PYRAMID_APT_LISTS:-/var/lib/apt/lists}/*_Packages*" >/dev/null
}

# pyramid_unattended: whether nobody can be asked: CI set, PYRAMID_YES=1 (a
# script's -y), or no terminal on standard input.
pyramid_unattended() {
  [[ -n ${CI:-} || ${PYRAMID_YES:-} == 1 ]] || ! [[ -t 0 ]]
}

# pyramid_apt_size PACKAGE...: what apt-get says installing them adds, on
# one line: "N packages, X MB to fetch, Y MB of disk" (its --assume-no
# answer, which changes nothing); empty where it cannot tell (no lists, a
# package it does not know).
pyramid_apt_size() {
  local said count fetch disk
  said=$(LC_ALL=C apt-get -o Debug::NoLocking=1 install --assume-no \
    --no-install-recommends "$@" 2>&1) || true
  count=$(sed -n 's/^[0-9]* upgraded, \([0-9]*\) newly installed.*/\1/p' <<<"$said")
  fetch=$(sed -n 's/^Need to get \([^ ]* [kMG]*B\)\( of archives\|\/\).*/\1/p' <<<"$said")
  disk=$(sed -n 's/^After this operation, \([^ ]* [kMG]*B\) of additional disk space.*/\1/p' <<<"$said")
  [[ -n $count ]] || return 0
  echo "$count packages, ${fetch:-0 B} to fetch, ${disk:-0 B} of disk"
}

# pyramid_plan CHANGES PACKAGE...: before anything is installed, says what
# the run will do to this machine: the packages missing, how many apt-get
# adds with what they need and how much disk they take, and each line of
# CHANGES (the other changes: an architecture, a registration).
# On a terminal it then asks once whether to go on; unattended
# (pyramid_unattended) it goes on. Status 1 when the answer is no. Says
# nothing when nothing is missing and nothing changes.
pyramid_plan() {
  local changes=$1 missing native=() foreign=() p size
  shift
  missing=$(pyramid_missing_packages "$@")
  [[ -z $missing && -z $changes ]] && return 0
  echo "This run changes the machine:"
  if [[ -n $missing ]]; then
    for p in $missing; do
      if [[ $p == *:* && $p != *:"$(dpkg --print-architecture 2>/dev/null)" ]] &&
        ! dpkg --print-foreign-architectures 2>/dev/null | grep -qx "${p##*:}"; then
        foreign+=("$p")
      else
        native+=("$p")
      fi
    done
    size=
    ((${#native[@]})) && size=$(pyramid_apt_size "${native[@]}")
    if ((${#native[@]} == 0)); then
      :
    elif [[ -n $size ]]; then
      echo "  - installs ${#native[@]} missing packages, with what they need: $size;"
    elif pyramid_lists_missing; then
      echo "  - installs ${#native[@]} missing packages, with what they need (apt-get counts them" \
        "once it has read the package lists: see the README for a full run's size);"
    else
      echo "  - installs ${#native[@]} missing packages, with what they need (apt-get could not" \
        "count them: apt-get install --assume-no --no-install-recommends ${native[*]});"
    fi
    ((${#foreign[@]})) &&
      echo "  - installs ${#foreign[@]} packages of another architecture (${foreign[*]%%:*}...)," \
        "with what they need, once that architecture is added;"
    echo "    missing: $missing"
  fi
  local line
  while IFS= read -r line; do
    [[ -n $line ]] && echo "  - $line"
  done <<<"$changes"
  if pyramid_unattended; then
    echo "Going on without asking (CI, -y, or no terminal)."
    return 0
  fi
  local answer
  read -r -p "Go on? [Y/n] " answer || answer=n
  case $answer in
    "" | [yY]*) return 0 ;;
    *) echo "Nothing was changed." >&2; return 1 ;;
  esac
}

# pyramid_install PACKAGE...: installs those that are missing with apt-get,
# through sudo when not root, saying on one line which it installs.
# - apt-get's and dpkg's own output goes to $PYRAMID_BUILD/apt-get.log, shown
#   only when a call fails (pyramid_apt_logged).
# - Before sudo can ask for a password, it says the command it runs.
# - Where sudo cannot be had (not there, or wanting a password with no
#   terminal to ask on), it prints the one command that installs them all,
#   apt-get update included, and returns 1 without trying.
pyramid_install() {
  local missing
  missing=$(pyramid_missing_packages "$@")
  [[ -z $missing ]] && return 0
  if ! command -v apt-get >/dev/null; then
    echo "error: these packages are missing and apt-get is not available: $missing" >&2
    return 1
  fi
  local sudo=()
  local by_hand
  by_hand=$(pyramid_admin_command $missing)
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "error: these packages are missing: $missing" >&2
      echo "Installing them needs root, and there is no sudo; as root, run:" >&2
      echo "  $by_hand" >&2
      return 1
    fi
    sudo=(sudo)
    local sudo_by_hand="sudo sh -c '$by_hand'"
    if ! sudo -n true 2>/dev/null; then
      if ! { : </dev/tty; } 2>/dev/null; then
        echo "error: these packages are missing: $missing" >&2
        echo "sudo needs a password, and there is no terminal to ask for it on; install them with:" >&2
        echo "  $sudo_by_hand" >&2
        return 1
      fi
      echo "Installing what is missing needs root; sudo asks for your password to run: $sudo_by_hand"
      if ! sudo -v; then
        echo "error: sudo refused; install them with: $sudo_by_hand" >&2
        return 1
      fi
    fi
  fi
  echo "Installing: $missing (apt-get's output: $PYRAMID_BUILD/apt-get.log)"
  # Waits for another package manager (an unattended upgrade, another
  # script) to finish rather than failing on its lock.
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
  # shellcheck disable=SC2086
  pyramid_apt_logged "${apt[@]}" update -qq &&
    pyramid_apt_logged "${apt[@]}" "${PYRAMID_APT_INSTALL[0]}" -qq "${PYRAMID_APT_INSTALL[@]:1}" $missing
}

# pyramid_apt_logged COMMAND...: runs a package manager's command with its
# output added to $PYRAMID_BUILD/apt-get.log, under a line naming it. The
# log starts afresh with a script's first call, so it keeps every call of
# the run. Only this call's output is shown, and only when it fails.
PYRAMID_APT_LOG_STARTED=
pyramid_apt_logged() {
  local log=$PYRAMID_BUILD/apt-get.log status=0 out
  mkdir -p "$PYRAMID_BUILD"
  if [[ -z $PYRAMID_APT_LOG_STARTED ]]; then
    : >"$log"
    PYRAMID_APT_LOG_STARTED=1
  fi
  out=$(mktemp)
  "$@" >"$out" 2>&1 || status=$?
  { echo "== $*"; cat "$out"; } >>"$log"
  if ((status != 0)); then
    cat "$out" >&2
    echo "error: '$*' failed with exit code $status (output above, kept in $log)" >&2
  fi
  rm -f "$out"
  return $status
}

# pyramid_install_arm64 [PACKAGE...]: adds the arm64 architecture to dpkg
# when it is missing (and reads the archive's arm64 lists), then installs
# those packages that are missing (by default PYRAMID_ARM64_PACKAGES, the
# build's and the tests'); with sudo when not root. Where the
# machine's package sources have no arm64 lists (Ubuntu's archive keeps
# them on ports.ubuntu.com), the architecture is taken away again, so that
# apt is left as it was, and it returns 1 saying so.
pyramid_install_arm64() {
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    echo "Adding the arm64 architecture to dpkg (apt-get's output: $PYRAMID_BUILD/apt-get.log)"
    "${sudo[@]}" dpkg --add-architecture arm64 || return 1
    if ! pyramid_apt_logged "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=900 update -qq; then
      "${sudo[@]}" dpkg --remove-architecture arm64
      echo "error: this machine's package sources have no arm64 packages (on Ubuntu they come" \
        "from ports.ubuntu.com, see docs/arm64.md); the arm64 architecture was" \
        "taken away again" >&2
      return 1
    fi
  fi
  (($#)) || set -- "${PYRAMID_ARM64_PACKAGES[@]}"
  pyramid_install "$@"
}

# pyramid_display_seen: whether DISPLAY or WAYLAND_DISPLAY names a display
# whose socket is there (a remote X server counts as there). Only a guess,
# made before anything is built or installed; build/display_probe decides.
pyramid_display_seen() {
  local wayland=${WAYLAND_DISPLAY:-}
  if [[ -n $wayland ]]; then
    [[ $wayland == /* ]] || wayland=${XDG_RUNTIME_DIR:-/nonexistent}/$wayland
    [[ -S $wayland ]] && return 0
  fi
  local x=${DISPLAY:-}
  [[ -n $x ]] || return 1
  [[ $x == :* || $x == unix:* ]] || return 0
  local number=${x#*:}
  number=${number%%.*}
  [[ -S /tmp/.X11-unix/X$number ]]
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

# pyramid_build_web: builds build-web/web (preset web: index.html,
# pyramid.js, pyramid.wasm), and installs the web tests' JS tools in
# tests/web/node_modules from the committed lock file. Debian's emcc runs its
# JS tools with the node on PATH, which finds Debian's modules only with
# NODE_PATH.
pyramid_build_web() {
  (cd "$PYRAMID_ROOT" && export NODE_PATH=${NODE_PATH:-/usr/share/nodejs} &&
    cmake --preset web >/dev/null && cmake --build --preset web -j "$(nproc)")
}
pyramid_install_web_test_tools() {
  (cd "$PYRAMID_ROOT/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
}

# pyramid_configure_arm64 [CMAKE_ARGS...]: configures build-arm64/ (preset
# arm64: the aarch64-linux-gnu cross compiler and the arm64 libraries).
pyramid_configure_arm64() {
  (cd "$PYRAMID_ROOT" && cmake --preset arm64 "$@" >/dev/null)
}

# pyramid_build_arm64 [CMAKE_ARGS...]: configures, then builds build-arm64/pyramid,
# its unit tests and the frame counter the arm64 scenarios preload.
pyramid_build_arm64() {
  pyramid_configure_arm64 "$@" && cmake --build "$PYRAMID_ROOT/build-arm64" -j "$(nproc)"
}

# pyramid_build_arm64_installable: configures, then builds what the arm64
# .deb takes.
pyramid_build_arm64_installable() {
  pyramid_configure_arm64 &&
    cmake --build "$PYRAMID_ROOT/build-arm64" -j "$(nproc)" --target pyramid pyramid_compressed_docs
}

# pyramid_build_program: configures, then builds build/pyramid only, and
# build/display_probe, which says whether it would find a display.
pyramid_build_program() {
  pyramid_configure && cmake --build "$PYRAMID_BUILD" -j "$(nproc)" --target pyramid display_probe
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
