#!/usr/bin/env bash
# arm64_binfmt.sh on STATE | off STATE: while "on", the kernel runs any arm64
# program that is exec'd under qemu-aarch64.
# It uses binfmt_misc and the registration that qemu-user-static ships:
#   - its static qemu-aarch64, with no -L: the program gets the multiarch
#     loader and libc;
#   - flag F: the kernel opens qemu-aarch64 when it is registered, so it
#     runs inside a chroot of another architecture too.
# qemu-aarch64 runs the program it is given. But whatever that program execs
# itself reaches the kernel as an arm64 executable: the program's display
# guardian (started through /proc/self/exe), the programs of an arm64 Debian
# root.
#
# The registration is the machine's, shared by every checkout and test that
# runs at the same time. So, under a lock (flock on SHARED/lock):
#   - "on" adds STATE to the holders (SHARED/holders), and makes the changes
#     only where the registration is not on, recording them in
#     SHARED/changes:
#       - mounts binfmt_misc where it is not mounted;
#       - registers qemu-aarch64 where it is not (update-binfmts --import,
#         or --enable where its database has it);
#       - switches it on where it is registered but off;
#   - "off" takes STATE off the holders, and undoes SHARED/changes, in
#     reverse, only when no holder is left. A holder whose STATE file has
#     gone (its build folder removed) no longer counts.
# So a registration this machine had before is never undone, and one made
# for a run is kept while any other run still uses it. A run killed before
# its "off" leaves its holder, and the registration, until the same STATE is
# switched on and off again.
# Where that cannot be done here, "on" exits 77 with the reason on standard
# output: not root, no update-binfmts or qemu-user-static, no binfmt_misc.
# Not root, a registration that is already on is used as it is.
# SHARED is /run/pyramid-arm64-binfmt; PYRAMID_BINFMT_SHARED,
# PYRAMID_BINFMT_MISC and PYRAMID_BINFMTS (where the descriptions are) put
# them elsewhere for the script's own test.
set -uo pipefail
# One stream: the caller keeps it as the log of the step.
exec 2>&1
SKIP=77
mode=${1:-} state=${2:-}
[[ ($mode == on || $mode == off) && -n $state ]] || { echo "usage: $0 on|off STATE" >&2; exit 2; }
misc=${PYRAMID_BINFMT_MISC:-/proc/sys/fs/binfmt_misc}
shared=${PYRAMID_BINFMT_SHARED:-/run/pyramid-arm64-binfmt}
entry=$misc/qemu-aarch64
format=qemu-aarch64
interpreter=/usr/libexec/qemu-binfmt/aarch64-binfmt-P
description=${PYRAMID_BINFMTS:-/usr/share/binfmts}/$format
holders=$shared/holders
changes=$shared/changes

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAIL: $*"; exit 1; }
enabled() { [[ -f $entry ]] && head -n1 "$entry" | grep -qx enabled; }

# STATE as one line of the holders: its absolute path.
case $state in
  /*) holder=$state ;;
  *) holder=$PWD/$state ;;
esac

# lock: holds SHARED/lock until the script ends.
lock() {
  mkdir -p "$shared" || fail "cannot make $shared"
  exec 9>"$shared/lock" || fail "cannot open $shared/lock"
  flock 9 || fail "cannot lock $shared/lock"
  touch "$holders" "$changes"
}

# drop [HOLDER]: takes HOLDER off the holders (where given), and those whose
# STATE file has gone.
drop() {
  local line kept=()
  while IFS= read -r line; do
    [[ -n $line && $line != "${1:-}" && -f $line ]] && kept+=("$line")
  done <"$holders"
  if ((${#kept[@]})); then printf '%s\n' "${kept[@]}" >"$holders"; else : >"$holders"; fi
}

# undo_changes: undoes SHARED/changes, last first, and empties it; status 1
# when a step could not be undone.
undo_changes() {
  local step status=0
  while read -r step; do
    case $step in
      switched) echo 0 >"$entry" || status=1 ;;
      enabled) update-binfmts --disable "$format" >/dev/null 2>&1 || status=1 ;;
      imported) update-binfmts --package "$(sed -n 's/^package //p' "$description")" \
        --remove "$format" "$interpreter" >/dev/null 2>&1 || status=1 ;;
      mounted) umount "$misc" || status=1 ;;
    esac
  done < <(tac "$changes")
  : >"$changes"
  return $status
}

if [[ $mode == off ]]; then
  [[ -f $state ]] || exit 0
  if ! grep -qx held "$state"; then
    rm -f "$state"
    exit 0
  fi
  lock
  drop "$holder"
  rm -f "$state"
  [[ -s $holders ]] && exit 0
  undo_changes
  exit
fi

: >"$state" || fail "cannot write $state"
if [[ $(id -u) -ne 0 ]]; then
  enabled && exit 0
  skip "arm64 programs that the emulated program starts itself need qemu-aarch64 registered with binfmt_misc, which only root can do (or register it: update-binfmts --enable $format)"
fi
lock
drop "$holder"
echo held >"$state"
echo "$holder" >>"$holders"
enabled && exit 0
# From here on a skip or failure takes this holder off again, and undoes
# what was changed where no other holder is left.
undo_hold() {
  drop "$holder"
  rm -f "$state"
  [[ -s $holders ]] || undo_changes
}
command -v update-binfmts >/dev/null || { undo_hold; skip "update-binfmts is not installed (package binfmt-support)"; }
[[ -f $description && -x $interpreter ]] ||
  { undo_hold; skip "qemu-aarch64 has no binfmt_misc registration here (package qemu-user-static)"; }
if [[ ! -f $misc/register ]]; then
  why=$(mount -t binfmt_misc binfmt_misc "$misc" 2>&1) ||
    { undo_hold; skip "binfmt_misc cannot be mounted on $misc: ${why:-mount failed}"; }
  echo mounted >>"$changes"
fi
if [[ ! -f $entry ]]; then
  if [[ -f /var/lib/binfmts/$format ]]; then
    why=$(update-binfmts --enable "$format" 2>&1) || { undo_hold; fail "update-binfmts --enable $format: $why"; }
    echo enabled >>"$changes"
  else
    why=$(update-binfmts --import "$format" 2>&1) || { undo_hold; fail "update-binfmts --import $format: $why"; }
    echo imported >>"$changes"
  fi
else
  # Registered but switched off, by whichever tool registered it.
  echo 1 >"$entry" || { undo_hold; fail "cannot switch $entry on"; }
  echo switched >>"$changes"
fi
enabled || { undo_hold; fail "qemu-aarch64 is registered but not enabled: $(cat "$entry" 2>&1)"; }
