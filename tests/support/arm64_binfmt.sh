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
# "on":
#   - mounts binfmt_misc where it is not mounted;
#   - registers qemu-aarch64 where it is not (update-binfmts --import, or
#     --enable where its database has it);
#   - switches it on where it is registered but off;
#   - writes into STATE what it changed.
# Where that cannot be done here, "on" exits 77 with the reason on standard
# output: not root, no update-binfmts or qemu-user-static, no binfmt_misc.
# "off" undoes what STATE says, in reverse, and removes STATE.
# Nothing that was already as wanted is changed, so a machine whose own
# set-up runs arm64 programs keeps it.
set -uo pipefail
# One stream: the caller keeps it as the log of the step.
exec 2>&1
SKIP=77
mode=${1:-} state=${2:-}
[[ ($mode == on || $mode == off) && -n $state ]] || { echo "usage: $0 on|off STATE" >&2; exit 2; }
misc=/proc/sys/fs/binfmt_misc
entry=$misc/qemu-aarch64
format=qemu-aarch64
interpreter=/usr/libexec/qemu-binfmt/aarch64-binfmt-P
description=/usr/share/binfmts/$format

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAIL: $*"; exit 1; }

if [[ $mode == off ]]; then
  [[ -f $state ]] || exit 0
  status=0
  while read -r step; do
    case $step in
      switched) echo 0 >"$entry" || status=1 ;;
      enabled) update-binfmts --disable "$format" >/dev/null 2>&1 || status=1 ;;
      imported) update-binfmts --package "$(sed -n 's/^package //p' "$description")" \
        --remove "$format" "$interpreter" >/dev/null 2>&1 || status=1 ;;
      mounted) umount "$misc" || status=1 ;;
    esac
  done < <(tac "$state")
  rm -f "$state"
  exit $status
fi

: >"$state" || fail "cannot write $state"
if [[ -f $entry ]] && head -n1 "$entry" | grep -qx enabled; then
  exit 0
fi
[[ $(id -u) -eq 0 ]] ||
  skip "arm64 programs that the emulated program starts itself need qemu-aarch64 registered with binfmt_misc, which only root can do (or register it: update-binfmts --enable $format)"
command -v update-binfmts >/dev/null || skip "update-binfmts is not installed (package binfmt-support)"
[[ -f $description && -x $interpreter ]] ||
  skip "qemu-aarch64 has no binfmt_misc registration here (package qemu-user-static)"
if [[ ! -f $misc/register ]]; then
  why=$(mount -t binfmt_misc binfmt_misc "$misc" 2>&1) ||
    skip "binfmt_misc cannot be mounted on $misc: ${why:-mount failed}"
  echo mounted >>"$state"
fi
if [[ ! -f $entry ]]; then
  if [[ -f /var/lib/binfmts/$format ]]; then
    why=$(update-binfmts --enable "$format" 2>&1) || fail "update-binfmts --enable $format: $why"
    echo enabled >>"$state"
  else
    why=$(update-binfmts --import "$format" 2>&1) || fail "update-binfmts --import $format: $why"
    echo imported >>"$state"
  fi
else
  # Registered but switched off, by whichever tool registered it.
  echo 1 >"$entry" || fail "cannot switch $entry on"
  echo switched >>"$state"
fi
head -n1 "$entry" 2>/dev/null | grep -qx enabled || fail "qemu-aarch64 is registered but not enabled: $(cat "$entry" 2>&1)"
