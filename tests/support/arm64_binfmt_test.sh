#!/usr/bin/env bash
# arm64_binfmt_test.sh SOURCE_DIR: arm64_binfmt.sh shares the machine's
# qemu-aarch64 registration between the runs that use it at once. A
# binfmt_misc of its own (a folder) and an update-binfmts stand-in that
# registers into it stand in for the kernel's; the lock and the holders are
# in a folder of the test's own. The cases:
#   two checkouts       A on registers, B on changes nothing, A off keeps the
#                       registration for B, B off undoes it
#   the machine's own   a registration there before is kept after on and off
#   a holder gone       a holder whose STATE file was removed no longer
#                       counts: the last live holder's off undoes
#   many at once        twelve on side by side register once; once all are
#                       off, the registration is gone
set -uo pipefail
source=$1
script=$source/tests/support/arm64_binfmt.sh
(($(id -u) == 0)) || { echo "SKIPPED: arm64_binfmt.sh changes the registration only as root"; exit 77; }
[[ -x /usr/libexec/qemu-binfmt/aarch64-binfmt-P ]] ||
  { echo "SKIPPED: qemu-user-static is not installed (its interpreter is what gets registered)"; exit 77; }
command -v flock >/dev/null || { echo "SKIPPED: flock (util-linux) is missing"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

mkdir -p "$scratch/bin" "$scratch/binfmts"
echo "package qemu-user-static" >"$scratch/binfmts/qemu-aarch64"
cat >"$scratch/bin/update-binfmts" <<'EOF'
#!/bin/bash
echo "$*" >>"$FAKE_CALLS"
case " $* " in
  *" --import "* | *" --enable "*) echo enabled >"$PYRAMID_BINFMT_MISC/qemu-aarch64" ;;
  *" --remove "* | *" --disable "*) rm -f "$PYRAMID_BINFMT_MISC/qemu-aarch64" ;;
esac
EOF
chmod 755 "$scratch/bin/update-binfmts"

# fresh: a binfmt_misc with nothing registered, no holder, no calls.
fresh() {
  rm -rf "$scratch/misc" "$scratch/shared" "$scratch/states"
  mkdir -p "$scratch/misc" "$scratch/states"
  touch "$scratch/misc/register"
  : >"$scratch/calls"
}
binfmt() {
  PATH=$scratch/bin:$PATH FAKE_CALLS=$scratch/calls PYRAMID_BINFMT_MISC=$scratch/misc \
    PYRAMID_BINFMT_SHARED=$scratch/shared PYRAMID_BINFMTS=$scratch/binfmts "$script" "$@"
}
registered() { [[ -f $scratch/misc/qemu-aarch64 ]]; }
registrations() { grep -cE -- '--(import|enable) ' "$scratch/calls"; }

source "$source/tests/support/checks.sh"
verdict() {
  report "$1" "" "--- update-binfmts was called as:"$'\n'"$(cat "$scratch/calls")" || true
}

s=$scratch/states
fresh
binfmt on "$s/a" || problems+=("A on failed")
expect "A on did not register" registered
binfmt on "$s/b" || problems+=("B on failed")
binfmt off "$s/a" || problems+=("A off failed")
expect "A off took the registration from B, which still uses it" registered
binfmt off "$s/b" || problems+=("B off failed")
expect "B off, the last, left the registration this run made" eval '! registered'
expect "it registered $(registrations) times, not once" test "$(registrations)" -eq 1
verdict "two checkouts"

fresh
echo enabled >"$scratch/misc/qemu-aarch64"
binfmt on "$s/a" && binfmt off "$s/a" || problems+=("on or off failed")
expect "the machine's own registration was undone" registered
expect "update-binfmts was called" test ! -s "$scratch/calls"
verdict "the machine's own"

fresh
binfmt on "$s/a" && binfmt on "$s/b" || problems+=("on failed")
rm -f "$s/a"
binfmt off "$s/b" || problems+=("B off failed")
expect "a holder whose STATE is gone kept the registration" eval '! registered'
verdict "a holder gone"

fresh
for i in $(seq 12); do binfmt on "$s/$i" >"$s/$i.log" & done
wait
expect "one of twelve on side by side failed: $(cat "$s"/*.log)" test -z "$(cat "$s"/*.log)"
expect "twelve on side by side registered $(registrations) times, not once" test "$(registrations)" -eq 1
expect "twelve on side by side left it unregistered" registered
for i in $(seq 11); do binfmt off "$s/$i" & done
wait
expect "eleven of twelve off undid it" registered
binfmt off "$s/12"
expect "all twelve off left it registered" eval '! registered'
verdict "many at once"

((failures == 0))
