#!/usr/bin/env bash
# run_script_install_test.sh SOURCE_DIR: what the scripts say and do before
# and while they install what is missing, what they take, and scripts/run's
# exit code. No package is really installed: stand-ins for dpkg-query,
# apt-get and sudo (and, where the case is not about the build, CMake and
# CTest) come first on PATH.
# The dpkg-query stand-in says two packages are missing: cmake (a build
# package) and xdotool (one for the virtual server).
# Each case, and what scripts/run must do in it:
#   an install          with no display, first what the install adds
#                       (apt-get's --assume-no answer: packages, download,
#                       disk) and that it goes on unasked with no terminal;
#                       one "Installing:" line naming both
#                       once, apt-get asked for exactly those, without
#                       recommendations; every apt-get call and its dpkg
#                       progress (1,200 lines) kept in build/apt-get.log,
#                       each under a line naming it, and not shown; the first
#                       build's output and CMake's warnings in
#                       build/run-build.log; then the program runs to its
#                       exit code 27, which scripts/run says is Escape's,
#                       and ends with 0
#   a failed install    apt-get's output shown, with the command that failed
#                       and the log that keeps it, and the script stops
#   not root, sudo wants a password, no terminal
#                       the packages and the one sudo command that installs
#                       them all, apt-get update included, and no sudo asked
#                       to install (nor its own "a password is required")
#   the same on a terminal
#                       that sudo command said before sudo asks for a
#                       password, and again when sudo refuses
#   asked on a terminal one question; "n" changes nothing, Return installs
#   not root, no sudo   the one command to run as root
#   the arm64 install   the architecture added, every apt-get call waiting on
#                       the lock; without arm64 lists, taken away again
#   --help              each script prints its usage and does nothing else;
#                       scripts/run refuses an argument not after --
#   scripts/run's exit code
#                       what 27, 0, 1 and another code mean, exit 0 for 27
#                       and 0, and the arguments after -- given the program
#   scripts/test LABEL, or a selection
#                       only what those labels' tests need installed, CTest
#                       given those labels or that selection alone, no
#                       sanitizer or fuzzing stage unless asked, and the
#                       variable that makes a missing pyramid.exe a failure
#                       where it builds it
#   scripts/package     with nothing asked, the .deb alone: no arm64 tree,
#                       and a build of what the package holds, no more
#   which are missing   the statuses dpkg-query really gives, and a package
#                       named twice asked for once
# The not-root cases run as nobody when the test runs as root, on a copy of
# scripts/ that nobody can reach wherever the clone is.
set -uo pipefail
# CI=true (as .ci/run sets it) means "never ask" to the scripts, and the
# outer scripts/test sets the PYRAMID_REQUIRE_* it passes on; the cases
# say themselves whether a terminal or -y is there.
unset CI PYRAMID_REQUIRE_WINDOWS_BUILD PYRAMID_REQUIRE_ARM64_BUILD
source=$1
source "$source/tests/support/checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
failures=0
skips=0

fakes=$scratch/bin
mkdir -p "$fakes"
real_dpkg_query=$(command -v dpkg-query) || {
  echo "SKIPPED: dpkg-query is missing: scripts/run installs with apt-get on Debian or Ubuntu only"
  exit 77
}
# The packages still missing are those listed in FAKE_MISSING_FILE; the
# apt-get stand-in takes off those it installs.
cat >"$fakes/dpkg-query" <<EOF
#!/bin/bash
for p in \$(cat "\$FAKE_MISSING_FILE"); do
  [[ \${!#} == "\$p" ]] && { echo "dpkg-query: no packages found matching \$p" >&2; exit 1; }
done
exec $real_dpkg_query "\$@"
EOF
# Records how it was called; an install prints what dpkg prints while it
# installs some 400 packages, then fails with FAKE_APT_STATUS, where set.
cat >"$fakes/apt-get" <<'EOF'
#!/bin/bash
# The question of what an install would add (--assume-no) changes nothing:
# its own list, its answer as apt-get words it, and apt-get's "Abort.".
if [[ " $* " == *" --assume-no "* ]]; then
  echo "$(id -u) $*" >>"$FAKE_CALLS.plan"
  echo "0 upgraded, 412 newly installed, 0 to remove and 0 not upgraded."
  echo "Need to get 1,234 kB/98.7 MB of archives."
  echo "After this operation, 456 MB of additional disk space will be used."
  echo "Abort."
  exit 1
fi
echo "$*" >>"$FAKE_CALLS"
if [[ " $* " == *" update "* ]]; then
  exit "${FAKE_APT_UPDATE_STATUS:-0}"
fi
[[ " $* " == *" install "* ]] || exit 0
for i in $(seq 400); do
  echo "Selecting previously unselected package fake-$i."
  echo "Unpacking fake-$i (1.0-1) ..."
  echo "Setting up fake-$i (1.0-1) ..."
done
if [[ -n ${FAKE_APT_STATUS:-} ]]; then
  echo "E: Sub-process /usr/bin/dpkg returned an error code (1)" >&2
  exit "$FAKE_APT_STATUS"
fi
installed=" ${*#*--no-install-recommends } "
left=()
for p in $(cat "$FAKE_MISSING_FILE"); do
  [[ $installed == *" $p "* ]] || left+=("$p")
done
echo "${left[@]}" >"$FAKE_MISSING_FILE"
EOF
# sudo for a user who may not use it: -n fails as sudo's does, and -v asks
# for a password and then refuses, as sudo does to a user not in sudoers.
cat >"$fakes/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$FAKE_CALLS"
if [[ $1 == -n ]]; then
  echo "sudo: a password is required" >&2
  exit 1
fi
echo "[sudo] password for $(id -un): "
echo "Sorry, user $(id -un) may not run sudo on $(hostname)."
exit 1
EOF
# A warning of CMake's where the command has no use for it, as a fresh
# machine gets one for the end-to-end tests' missing headers.
echo 'message(WARNING "a warning of the configure step")' >"$scratch/toolchain.cmake"
chmod 755 "$fakes"/*

missing="cmake xdotool"
by_hand="apt-get update && apt-get install -y --no-install-recommends cmake xdotool"

# Before a command: the user who runs it, not root. That user may not reach
# the clone (under /root, or in a folder of mode 0700): it runs a copy of
# scripts/, which is all these cases need, as they stop before building.
as_user=()
user_source=$source
if (($(id -u) == 0)); then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  user_source=$scratch/source
  mkdir -p "$user_source"
  cp -R "$source/scripts" "$user_source/"
  chmod -R a+rX "$user_source"
fi

# run NAME PATH ENV... -- COMMAND...: the command with PATH and ENV, its
# output (ends of lines from a terminal dropped) in $output and exit code in
# $status; apt-get's and sudo's calls in $calls.
run() {
  local name=$1 path=$2
  shift 2
  local vars=()
  while [[ $1 != -- ]]; do vars+=("$1"); shift; done
  shift
  : >"$scratch/calls"
  : >"$scratch/calls.plan"
  echo "$missing" >"$scratch/missing"
  chmod 666 "$scratch/calls" "$scratch/calls.plan" "$scratch/missing"
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u SDL_VIDEODRIVER -u PYRAMID_RUN_VIRTUAL \
    XDG_RUNTIME_DIR="$scratch" PATH="$path" FAKE_MISSING_FILE="$scratch/missing" FAKE_CALLS="$scratch/calls" \
    FAKE_TOOLS="$scratch/tools.log" \
    "${vars[@]}" "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  calls=$(cat "$scratch/calls")
  plan_calls=$(cat "$scratch/calls.plan")
  case_name=$name
  problems=()
}

# verdict: the case's ok or failures, with what the script said and how
# apt-get and sudo were called.
verdict() {
  report "$case_name" "" "--- it said:"$'\n'"$output"$'\n'"--- apt-get and sudo were called as:"$'\n'"$calls" ||
    true
}

says_line() { grep -qxF -- "$1" <<<"$output"; }
says() { grep -qF -- "$1" <<<"$output"; }
count() { grep -cF -- "$1" <<<"$output"; }
called() { grep -qxF -- "$1" <<<"$calls"; }

# ---- an install, as root (sudo, where the test is not root, runs what it is given) ----------
build=$scratch/build
if (($(id -u) == 0)); then
  path=$fakes:$PATH
else
  mkdir -p "$scratch/sudo-ok"
  printf '#!/bin/bash\n[[ $1 == -n ]] && shift\nexec "$@"\n' >"$scratch/sudo-ok/sudo"
  chmod 755 "$scratch/sudo-ok/sudo"
  path=$scratch/sudo-ok:$fakes:$PATH
fi
run "an install" "$path" PYRAMID_BUILD="$build" CMAKE_TOOLCHAIN_FILE="$scratch/toolchain.cmake" \
  -- "$source/scripts/run"
expect "it ended with $status, not 0 for the program's 27 after Escape" test "$status" -eq 0
expect "it does not say that 27 is Escape's, as asked" \
  says_line "pyramid exited with code 27: Escape ended it, as asked (scripts/run: success)."
expect "it does not say, before installing, how many packages and how much disk" \
  says_line "  - installs 2 missing packages, with what they need: 412 packages, 1,234 kB to fetch, 456 MB of disk;"
expect "it does not name the missing packages before installing" says_line "    missing: $missing"
expect "it does not say it goes on unasked, with no terminal" \
  says_line "Going on without asking (CI, -y, or no terminal)."
expect "apt-get was not asked what the install would add, for exactly those, without recommendations" \
  test "$(cut -d' ' -f2- <<<"$plan_calls")" == "-o Debug::NoLocking=1 install --assume-no --no-install-recommends $missing"
plan_line=$(grep -nF "This run changes the machine:" <<<"$output" | cut -d: -f1)
install_line=$(grep -nF "Installing: " <<<"$output" | head -n1 | cut -d: -f1)
expect "it does not say what it changes before it installs" \
  test -n "$plan_line" -a -n "$install_line" -a "${plan_line:-0}" -lt "${install_line:-0}"
expect "it does not say once 'Installing: $missing (apt-get's output: $build/apt-get.log)'" \
  test "$(count "Installing: $missing (apt-get's output: $build/apt-get.log)")" -eq 1
expect "apt-get was not asked to install '$missing' at once, without recommendations" \
  called "-o DPkg::Lock::Timeout=900 install -qq -y --no-install-recommends $missing"
expect "it says 'Installing:' $(count "Installing:") times, not once" test "$(count "Installing:")" -eq 1
expect "dpkg's progress is in its output" test "$(count "fake-")" -eq 0
expect "dpkg's progress is not kept in $build/apt-get.log" grep -q "Setting up fake-400" "$build/apt-get.log"
expect "$build/apt-get.log does not keep the update under a line naming it" \
  grep -q "^== .*apt-get -o DPkg::Lock::Timeout=900 update -qq$" "$build/apt-get.log"
expect "$build/apt-get.log does not keep the install under a line naming it" \
  grep -q "^== .*apt-get -o DPkg::Lock::Timeout=900 install -qq -y --no-install-recommends $missing$" \
  "$build/apt-get.log"
expect "CMake's warning is in its output" test "$(count "a warning of the configure step")" -eq 0
expect "the build's progress is in its output" test "$(grep -c '^\[ *[0-9]*%\]' <<<"$output")" -eq 0
expect "CMake's warning is not kept in $build/run-build.log" \
  grep -q "a warning of the configure step" "$build/run-build.log"
expect "it does not say where the build's output goes" \
  says_line "Building $build/pyramid (its output: $build/run-build.log)"
verdict

# ---- a failed install ---------------------------------------------------------------------------
failed=$scratch/failed
path=$fakes:$PATH
(($(id -u) == 0)) || path=$scratch/sudo-ok:$path
run "a failed install" "$path" PYRAMID_BUILD="$failed" FAKE_APT_STATUS=100 -- "$source/scripts/run"
expect "it ended with 0" test "$status" -ne 0
expect "apt-get's output is not shown" says "E: Sub-process /usr/bin/dpkg returned an error code (1)"
expect "dpkg's progress before the failure is not shown" says_line "Setting up fake-400 (1.0-1) ..."
expect "it does not say which command failed, with what, and where its output is kept" \
  says "install -qq -y --no-install-recommends $missing' failed with exit code 100 (output above, kept in $failed/apt-get.log)"
expect "it went on to build after the install failed" test ! -e "$failed/CMakeCache.txt"
verdict

# ---- not root, sudo wants a password ------------------------------------------------------------
path=$fakes:$PATH
run "not root, sudo wants a password, no terminal" "$path" PYRAMID_BUILD="$scratch/nobody" -- \
  "${as_user[@]}" setsid -w "$user_source/scripts/run"
expect "it ended with 0" test "$status" -ne 0
expect "it does not name the missing packages" says_line "error: these packages are missing: $missing"
expect "it does not give the one command that installs them" says_line "  sudo sh -c '$by_hand'"
expect "sudo's own words are its last" test "$(count "a password is required")" -eq 0
expect "sudo was asked for more than whether it needs a password" test "$calls" == "sudo -n true"
verdict

run "not root, sudo wants a password, on a terminal" "$path" PYRAMID_BUILD="$scratch/nobody" -- \
  "${as_user[@]}" script -qec "$user_source/scripts/run -y" /dev/null
expect "it ended with 0" test "$status" -ne 0
before=$(grep -nxF "Installing what is missing needs root; sudo asks for your password to run: sudo sh -c '$by_hand'" \
  <<<"$output" | cut -d: -f1)
asked=$(grep -n "^\[sudo\] password for" <<<"$output" | cut -d: -f1)
expect "it does not give the sudo command before sudo asks for a password" \
  test -n "$before" -a -n "$asked" -a "${before:-0}" -lt "${asked:-0}"
expect "it does not give the command again when sudo refuses" \
  says_line "error: sudo refused; install them with: sudo sh -c '$by_hand'"
expect "apt-get ran" test "$(grep -c -- "install" <<<"$calls")" -eq 0
verdict

# Stand-ins for CMake and CTest, for the cases about what the scripts ask of
# them rather than the build: each call is recorded in FAKE_TOOLS (with the
# variables a test run gets), and succeeds. ctest --show-only answers with
# one test, labelled FAKE_LABEL, and a fixture. A fake build's program and
# probe are made by the cases that run them.
tools=$scratch/tools
mkdir -p "$tools"
cat >"$tools/cmake" <<'EOF'
#!/bin/bash
echo "cmake $*" >>"$FAKE_TOOLS"
EOF
cat >"$tools/ctest" <<'EOF'
#!/bin/bash
echo "ctest $* windows=${PYRAMID_REQUIRE_WINDOWS_BUILD:-} arm64=${PYRAMID_REQUIRE_ARM64_BUILD:-}" >>"$FAKE_TOOLS"
if [[ " $* " == *" --show-only=json-v1 "* ]]; then
  echo '{"tests": [{"name": "fake", "properties": [{"name": "LABELS", "value": ["'"$FAKE_LABEL"'"]}]},'
  echo ' {"name": "fixture", "properties": [{"name": "LABELS", "value": ["package"]}, {"name": "FIXTURES_SETUP", "value": ["f"]}]}]}'
fi
exit 0
EOF
chmod 755 "$tools"/*
: >"$scratch/tools.log"
chmod 666 "$scratch/tools.log"

# ---- asked on a terminal ------------------------------------------------------------------------
# On a terminal the script asks once before it changes anything; "n" leaves
# the machine as it was, Return goes on.
path=$fakes:$PATH
(($(id -u) == 0)) || path=$scratch/sudo-ok:$path
run "on a terminal, answered n" "$path" PYRAMID_BUILD="$scratch/asked" -- \
  bash -c 'printf "n\n" | script -qec "$1/scripts/run" /dev/null' _ "$source"
expect "it ended with 0" test "$status" -ne 0
expect "it did not ask once" test "$(count "Go on? [Y/n]")" -eq 1
expect "it does not say that nothing was changed" says "Nothing was changed."
expect "apt-get was called to install, or update" test -z "$calls"
verdict
run "on a terminal, answered with Return" "$tools:$path" PYRAMID_BUILD="$scratch/asked" -- \
  bash -c 'printf "\n" | script -qec "$1/scripts/run" /dev/null' _ "$source"
expect "it did not ask once" test "$(count "Go on? [Y/n]")" -eq 1
expect "it did not install once asked" \
  called "-o DPkg::Lock::Timeout=900 install -qq -y --no-install-recommends $missing"
verdict

# ---- not root, no sudo --------------------------------------------------------------------------
if command -v sudo >/dev/null; then
  echo "skipped: not root, no sudo: sudo is installed here, at $(command -v sudo)"
  skips=$((skips + 1))
else
  mkdir -p "$scratch/no-sudo"
  cp "$fakes/dpkg-query" "$fakes/apt-get" "$scratch/no-sudo/"
  run "not root, no sudo" "$scratch/no-sudo:$PATH" PYRAMID_BUILD="$scratch/nobody" -- \
    "${as_user[@]}" setsid -w "$user_source/scripts/run"
  expect "it ended with 0" test "$status" -ne 0
  expect "it does not give the command to run as root" says_line "  $by_hand"
  expect "apt-get ran" test -z "$calls"
  verdict
fi

# ---- the arm64 install --------------------------------------------------------------------------
# dpkg without the arm64 architecture: it is added, the archive's lists read
# and the cross packages installed, each apt-get call waiting on the lock;
# where the lists cannot be read, the architecture is taken away again.
arm=$scratch/arm64
mkdir -p "$arm/bin"
cat >"$arm/bin/dpkg" <<'EOF'
#!/bin/bash
echo "dpkg $*" >>"$FAKE_CALLS"
exit 0
EOF
chmod 755 "$arm/bin/dpkg"
arm_path=$arm/bin:$fakes:$PATH
(($(id -u) == 0)) || arm_path=$scratch/sudo-ok:$arm_path
arm_install() {
  run "$1" "$arm_path" PYRAMID_BUILD="$arm/build" "${@:2}" -- \
    bash -c 'source "$1/scripts/lib.sh" && pyramid_install_arm64' _ "$source"
}
missing="gcc-aarch64-linux-gnu libsdl2-dev:arm64"
arm_install "the arm64 install"
expect "it did not add the architecture" called "dpkg --add-architecture arm64"
expect "apt-get update did not wait on the lock" called "-o DPkg::Lock::Timeout=900 update -qq"
expect "an apt-get call did not wait on the lock" \
  test -z "$(grep -v -e '^dpkg ' -e '^-o DPkg::Lock::Timeout=900 ' <<<"$calls")"
expect "apt-get did not install the cross packages waiting on the lock" \
  called "-o DPkg::Lock::Timeout=900 install -qq -y --no-install-recommends $missing"
expect "it took the architecture away again" test "$(grep -c -- "--remove-architecture" <<<"$calls")" -eq 0
expect "it ended with $status" test "$status" -eq 0
verdict
arm_install "the arm64 install, no arm64 lists" FAKE_APT_UPDATE_STATUS=100
expect "it did not take the architecture away again" called "dpkg --remove-architecture arm64"
expect "it installed after the lists failed" test "$(grep -c -- " install " <<<"$calls")" -eq 0
expect "it ended with 0" test "$status" -ne 0
expect "it does not say why" says "this machine's package sources have no arm64 packages"
verdict
missing="cmake xdotool"

# ---- --help, and what the scripts take -----------------------------------------------------------
# Each script's --help prints its usage and does nothing else; scripts/run
# takes the program's arguments after -- only.
path=$tools:$fakes:$PATH
for script in run test package fuzz bench; do
  : >"$scratch/tools.log"
  run "scripts/$script --help" "$path" PYRAMID_BUILD="$scratch/help" -- "$source/scripts/$script" --help
  expect "it ended with $status" test "$status" -eq 0
  expect "it does not print its usage" says "scripts/$script ["
  expect "it called apt-get or sudo" test -z "$calls$plan_calls"
  expect "it called CMake or CTest" test ! -s "$scratch/tools.log"
  expect "it went on to plan an install" test "$(count "This run changes")" -eq 0
  verdict
done
run "scripts/run --version, without --" "$path" PYRAMID_BUILD="$scratch/help" -- \
  "$source/scripts/run" --version
expect "it ended with $status, not 2" test "$status" -eq 2
expect "it does not say the program's arguments go after --" says "(scripts/run -- --version)"
expect "it called apt-get" test -z "$calls$plan_calls"
verdict

# ---- scripts/run's exit code ---------------------------------------------------------------------
# The program (a stand-in in a build of its own, on a display the probe
# stand-in says answers) ends with each code; scripts/run says what it means
# and succeeds where the program ended as asked.
fake_build=$scratch/fake-build
mkdir -p "$fake_build"
touch "$fake_build/CMakeCache.txt"
printf '#!/bin/bash\nexit 0\n' >"$fake_build/display_probe"
printf '#!/bin/bash\necho "$*" >"%s/program-args"\nexit "$FAKE_EXIT"\n' "$scratch" >"$fake_build/pyramid"
chmod 755 "$fake_build/display_probe" "$fake_build/pyramid"
missing=""
while read -r code want meaning; do
  rm -f "$scratch/program-args"
  run "scripts/run, the program exits with $code" "$path" PYRAMID_BUILD="$fake_build" FAKE_EXIT="$code" \
    DISPLAY=:0 -- "$source/scripts/run" -- --a "b c"
  expect "it ended with $status, not $want" test "$status" -eq "$want"
  expect "it does not say what $code means ('$meaning')" says "pyramid exited with code $code$meaning"
  expect "the program did not get the arguments after --" test "$(cat "$scratch/program-args" 2>&1)" == "--a b c"
  verdict
done <<'CODES'
27 0 : Escape ended it, as asked
0 0 : its window was closed
1 1 : the display's server went away
3 3 .
CODES

# ---- scripts/test: labels and selections ----------------------------------------------------------
# Missing: a build package (cmake), one for the virtual server (xdotool), one
# of the e2e scenarios (weston), Wine (wine). Each label installs what its
# tests need, and nothing else; a label or a selection runs alone, without
# the sanitizer and fuzzing stages unless asked; where scripts/test builds
# pyramid.exe, a Wine row without it fails rather than skips.
test_build=$scratch/test-build
mkdir -p "$test_build"
touch "$test_build/CMakeCache.txt" "$test_build/CTestTestfile.cmake"
while IFS='|' read -r args label installs ctest_wants stages; do
  missing="cmake xdotool weston wine"
  : >"$scratch/tools.log"
  # shellcheck disable=SC2086
  run "scripts/test $args" "$path" PYRAMID_BUILD="$test_build" FAKE_LABEL="$label" -- \
    "$source/scripts/test" $args
  tools_said=$(cat "$scratch/tools.log")
  expect "it ended with $status" test "$status" -eq 0
  expect "it did not install exactly '$installs'" \
    called "-o DPkg::Lock::Timeout=900 install -qq -y --no-install-recommends $installs"
  expect "ctest did not run '$ctest_wants'" \
    grep -qF -- "/suite.xml $ctest_wants" <<<"$tools_said"
  for stage in sanitizers fuzzing; do
    if [[ " $stages " == *" $stage "* ]]; then
      expect "it ran no $stage stage" grep -qE "^(passed|FAILED)  $stage" <<<"$output"
    else
      expect "it ran the $stage stage unasked" test "$(grep -cE "^(passed|FAILED)  $stage" <<<"$output")" -eq 0
    fi
  done
  verdict
done <<'CASES'
unit|unit|cmake|-L ^(unit)$ windows= arm64=|
e2e|e2e|cmake xdotool weston|-L ^(e2e)$ windows= arm64=|
wine|wine|cmake xdotool weston wine|-L ^(wine)$ windows=1 arm64=|
-R MainLoop|unit|cmake|-R MainLoop windows= arm64=|
-R MainLoop --sanitizers|unit|cmake|-R MainLoop windows= arm64=|sanitizers
-L e2e|e2e|cmake xdotool weston|-L e2e windows= arm64=|
CASES
missing="cmake xdotool"

# ---- scripts/package ----------------------------------------------------------------------------
# With nothing asked: the .deb for this machine alone. No arm64 architecture
# added, no cross toolchain, and a build of what the package holds, not of
# the tests. CPack's stand-in makes an empty .deb where the script asks.
cat >"$tools/cpack" <<'EOF'
#!/bin/bash
echo "cpack $*" >>"$FAKE_TOOLS"
while (($#)); do [[ $1 == -B ]] && out=$2; shift; done
touch "$out/pyramid_0_test.deb"
echo "CPack: - package: $out/pyramid_0_test.deb generated."
EOF
chmod 755 "$tools/cpack"
package_build=$scratch/package-build
mkdir -p "$package_build"
touch "$package_build/CMakeCache.txt"
: >"$scratch/tools.log"
run "scripts/package, nothing asked" "$tools:$path" PYRAMID_BUILD="$package_build" -- \
  "$source/scripts/package" -y
tools_said=$(cat "$scratch/tools.log")
expect "it ended with $status" test "$status" -eq 0
expect "it did not print the .deb it made" says_line "$package_build/pyramid_0_test.deb"
expect "it added the arm64 architecture" test -z "$(grep -e '--add-architecture' <<<"$calls")"
expect "it installed arm64 packages" test -z "$(grep -e ':arm64' <<<"$calls")"
expect "it built more than what the package holds" \
  test -z "$(grep '^cmake --build' <<<"$tools_said" | grep -v -e '--target pyramid pyramid_compressed_docs')"
expect "it built something at all" grep -q '^cmake --build' <<<"$tools_said"
expect "it built the arm64 tree" test -z "$(grep -e 'build-arm64' <<<"$tools_said")"
expect "it did not say how to install the .deb" says "apt install"
verdict

# ---- which are missing --------------------------------------------------------------------------
# dpkg-query's ${Status} for each package, as dpkg gives it; what
# scripts/lib.sh counts as missing, each named once.
statuses=$scratch/statuses
mkdir -p "$statuses/bin"
cat >"$statuses/bin/dpkg-query" <<'EOF'
#!/bin/bash
file=$FAKE_STATUSES/${!#}
[[ -f $file ]] || { echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1; }
cat "$file"
EOF
chmod 755 "$statuses/bin/dpkg-query"
printf 'install ok installed\n' >"$statuses/ok"
printf 'hold ok installed\n' >"$statuses/held"
printf 'unknown ok not-installed\n' >"$statuses/never"
printf 'deinstall ok config-files\n' >"$statuses/removed"
printf 'install ok half-installed\n' >"$statuses/half"
printf 'install reinstreq half-installed\n' >"$statuses/broken"
printf 'install ok unpacked\n' >"$statuses/unpacked"
said=$(PATH=$statuses/bin:$PATH FAKE_STATUSES=$statuses bash -c \
  'source "$1/scripts/lib.sh" && pyramid_missing_packages ok held never removed half broken never unpacked gone ok' \
  _ "$source")
case_name="which are missing" problems=() output=$said calls=""
expect "missing: '$said', not 'never removed half broken unpacked gone'" \
  test "$said" == "never removed half broken unpacked gone"
verdict

((failures == 0))
