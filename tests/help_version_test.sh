#!/usr/bin/env bash
# The real program asked `--help` and `--version`.
# Each prints its answer on standard output and ends with 0 at once, with
# nothing on standard error. It does so whatever display the environment
# names, and without connecting to anything:
#   - not to a live X server, which records every client (Xvfb -audit 2);
#   - where strace can trace, no connect() at all.
# --version says the project's version, LICENSE's copyright line and the
# licence.
# --help fits an 80x25 terminal. It lists the exit codes README.md gives and
# every environment variable the SDL backend reads, and names the manual.
# An answer that cannot be written ends with 1, saying so.
# Any other first argument starts the program as it always has.
# Usage: help_version_test.sh PROGRAM VERSION SOURCE_DIR
set -u
program=$1 version=$2 source=$3
source "$source/scripts/lib.sh"
scratch=$(mktemp -d)
PYRAMID_XVFB_PID=""
trap '[[ -n $PYRAMID_XVFB_PID ]] && kill "$PYRAMID_XVFB_PID"; wait; rm -rf "$scratch"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The environment with none of the variables that choose a display.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER)

# run OPTION ENV...: runs the program with OPTION and only ENV as its
# display settings, leaving out, code and err set.
run() {
  local option=$1
  shift
  "${no_display[@]}" "$@" timeout 10 "$program" "$option" >"$scratch/out" 2>"$scratch/err"
  code=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

# ---- what each says ----------------------------------------------------------------------------
run --version
version_out=$out
[[ $(sed -n 1p <<<"$out") == "pyramid $version" ]] ||
  fail "--version's first line is '$(sed -n 1p <<<"$out")', not 'pyramid $version'"
copyright=$(grep -m1 '^Copyright ' "$source/LICENSE")
grep -qxF -- "$copyright" <<<"$out" || fail "--version does not say LICENSE's '$copyright'"
grep -q 'MIT' <<<"$out" || fail "--version names no licence"

run --help
help_out=$out
lines=$(wc -l <<<"$out")
widest=$(awk '{ if (length > w) w = length } END { print w + 0 }' <<<"$out")
((lines <= 25 && widest <= 80)) || fail "--help is $lines lines, $widest columns: more than a terminal's 80x25"
grep -q '^Usage: pyramid ' <<<"$out" || fail "--help has no 'Usage: pyramid' line"
grep -qF 'man 6 pyramid' <<<"$out" || fail "--help does not say where the manual is"
# The exit codes: those README.md's "Exit codes" lists, as "  CODE  what" lines.
readme_codes=$(awk '/^### Exit codes/ { on = 1; next } /^#/ { on = 0 }
  on && match($0, /^- \*\*[0-9]+\*\*/) { print substr($0, 5, RLENGTH - 6) }' "$source/README.md" | sort -n)
help_codes=$(awk '/^Exit status:/ { on = 1; next } /^$/ { on = 0 }
  on && /^  [0-9]+ / { print $1 }' <<<"$out" | sort -n)
[[ -n $readme_codes ]] || fail "README.md's \"Exit codes\" lists no code"
[[ $help_codes == "$readme_codes" ]] ||
  fail "--help gives the exit codes $(echo $help_codes), README.md $(echo $readme_codes)"
# The environment: every variable the backend reads by name.
variables=$(grep -ohE '(getenv|Variable|EnvironmentText)\("[A-Z_][A-Z0-9_]*"\)' "$source"/host/sdl/*.cpp |
  sed 's/.*("\(.*\)")/\1/' | sort -u)
[[ -n $variables ]] || fail "found no environment variable read in $source/host/sdl"
for variable in $variables; do
  grep -qw -- "$variable" <<<"$out" || fail "--help does not name $variable, which host/sdl reads"
done

# ---- the same answer, whatever the environment names, and no display touched --------------------
# check NAME ENV...: both options under ENV give the answers above, exit 0
# and nothing on standard error.
check() {
  local name=$1 option reference
  shift
  for option in --version --help; do
    run "$option" "$@"
    reference=$help_out
    [[ $option == --version ]] && reference=$version_out
    if ((code != 0)) || [[ -n $err || $out != "$reference" ]]; then
      fail "$name: $option: exit code $code, stdout $([[ $out == "$reference" ]] && echo as expected || echo "'$out'"), stderr '$err'"
    else
      echo "ok: $name: $option"
    fi
  done
}

free=987
while [[ -e /tmp/.X11-unix/X$free ]]; do free=$((free + 1)); done
check "nothing set"
check "displays that do not answer" DISPLAY=:$free WAYLAND_DISPLAY=wayland-9 XDG_RUNTIME_DIR="$scratch"

# An X server that writes a line for every client that connects (-audit 2);
# only what it writes after its start-up's own client counts.
if ! command -v Xvfb >/dev/null; then
  fail "a live X server: Xvfb is needed (package xvfb; scripts/test installs it)"
elif PYRAMID_XVFB_LOG=$scratch/xvfb-all.log pyramid_start_xvfb 640x480x24 -audit 2; then
  started=$(wc -l <"$scratch/xvfb-all.log")
  # seen [PID]: the clients the server saw (of that process) since.
  seen() { tail -n +$((started + 1)) "$scratch/xvfb-all.log" | grep "connected from${1:+ .*pid=$1 }"; }
  check "a live X server" DISPLAY="$DISPLAY"
  if seen >/dev/null; then
    fail "a live X server: the server saw a client: $(seen)"
  fi
  # The server's record is seen to work: the program started with an
  # argument that is not an option connects, and its question waits.
  "${no_display[@]}" DISPLAY="$DISPLAY" "$program" --helpx >/dev/null 2>&1 &
  program_pid=$!
  end=$((SECONDS + 30))
  until seen "$program_pid" >/dev/null || ((SECONDS >= end)); do sleep 0.05; done
  if seen "$program_pid" >/dev/null; then
    echo "ok: a live X server: it recorded no client for --version and --help, and one started"
  else
    fail "a live X server: the program started with --helpx made no connection the server recorded"
  fi
  # SIGTERM dismisses the question and closes the window it leads to.
  kill "$program_pid" 2>/dev/null
  end=$((SECONDS + 30))
  while kill -0 "$program_pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.05; done
  kill -KILL "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
else
  fail "a live X server: Xvfb did not start"
fi

# No connection of any kind, to a display, a bus or a name server, as the
# kernel sees it; the same trace of the program started with another
# argument shows that it would see one.
if ! command -v strace >/dev/null; then
  echo "skip: no connect() traced: strace is not installed"
elif ! strace -o /dev/null true 2>/dev/null; then
  echo "skip: no connect() traced: strace cannot trace here (ptrace not permitted)"
else
  traced() {
    "${no_display[@]}" DISPLAY=:$free XDG_RUNTIME_DIR="$scratch" \
      strace -f -qq -e trace=connect -o "$scratch/trace" timeout 10 "$program" "$@" >/dev/null 2>&1
    grep -c 'connect(' "$scratch/trace"
  }
  for option in --version --help; do
    connects=$(traced "$option")
    ((connects == 0)) || fail "traced: $option called connect() $connects times: $(cat "$scratch/trace")"
  done
  connects=$(traced --helpx)
  ((connects > 0)) || fail "traced: the program started with --helpx called no connect(), so the trace sees none"
  echo "ok: traced: no connect() for --version and --help, $connects for a program started"
fi

# ---- an answer that cannot be written ----------------------------------------------------------
if [[ -w /dev/full ]]; then
  "${no_display[@]}" timeout 10 "$program" --version >/dev/full 2>"$scratch/err"
  code=$?
  if ((code == 1)) && grep -q '^pyramid: cannot write to standard output' "$scratch/err"; then
    echo "ok: --version into a full device: exit code 1, and stderr says why"
  else
    fail "--version into a full device: exit code $code, stderr '$(cat "$scratch/err")'"
  fi
else
  echo "skip: no /dev/full to write an answer into"
fi

# ---- any other first argument: the program starts, as without one ---------------------------------
while read -r -a arguments; do
  err=$("${no_display[@]}" timeout 10 "$program" "${arguments[@]}" 2>&1 >"$scratch/out")
  code=$?
  if ((code != 0)) || [[ -s $scratch/out ]] || ! grep -q '^Plein ecran: ' <<<"$err" ||
    ! grep -q 'no dialog can be shown' <<<"$err"; then
    fail "'${arguments[*]}': the program did not run as it does without a display (exit code $code, stdout '$(cat "$scratch/out")', stderr '$err')"
  else
    echo "ok: '${arguments[*]}' starts the program"
  fi
done <<'EOT'
-h
--helpx
--version=1
--HELP
help
-- --help
x --version
EOT
exit $status
