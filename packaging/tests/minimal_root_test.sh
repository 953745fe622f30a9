#!/usr/bin/env bash
# minimal_root_test.sh DEB_DIR CACHE_DIR [ARCH]: the .deb in DEB_DIR, run in
# a minimal Debian root.
# The root is of the machine's release (mmdebstrap --variant=minbase) and of
# the package's architecture ARCH (the machine's by default). The test:
#   - installs the .deb there, with the dependencies it declares and not its
#     recommendations;
#   - runs it there as far as its first frame, then ends it with Escape, on a
#     virtual X server of the test's own. The question is SDL's box, drawn
#     with that server's fonts, and is answered No;
#   - does the same as a Wayland client of weston, running on a second
#     server, with no DISPLAY. There is no zenity there, so the question goes
#     to standard error unanswered and the program goes fullscreen.
# This proves that the package pulls in what the program loads at run time:
# libGL, Mesa's GLX and EGL and their driver. dpkg-shlibdeps cannot see
# those.
#
# The root is made once and kept as CACHE_DIR/root-SUITE.tar, the packages
# apt fetched for it in CACHE_DIR/archives/. Each run installs into a fresh
# copy, so the root stays minimal.
#
# A root of another architecture (arm64 on an amd64 machine) runs its
# programs, apt's and ours, under qemu-user. qemu-aarch64 is registered with
# binfmt_misc for the test's time (tests/support/arm64_binfmt.sh, undone at
# the end). mmdebstrap also needs arch-test for such a root.
#
# It needs:
#   - root, for chroot, mounts and apt-get in the copy (CI runs as root);
#   - a mount namespace of its own;
#   - mmdebstrap;
#   - Debian's archive. PYRAMID_DEBIAN_MIRROR names it; the default is the
#     one the machine's apt sources use.
# It is skipped (exit 77) only where one of them is missing, and says which.
set -euo pipefail
DEADLINE=60
SKIP=77
deb_dir=$1 cache=$2 arch=${3:-$(dpkg --print-architecture)}
debs=("$deb_dir"/*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "FAIL: no .deb in $deb_dir"; exit 1; }
[[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] ||
  { echo "FAIL: $deb is for $(dpkg-deb -f "$deb" Architecture), not $arch"; exit 1; }

skip() { echo "SKIPPED: $*"; exit $SKIP; }
[[ $(id -u) -eq 0 ]] || skip "the test needs root to chroot into a Debian root and run apt-get there"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/test installs it)"
# The root's mounts are made in a mount namespace of its own (in_root below),
# which the kernel refuses where / is not a mount point (inside a plain
# chroot, say).
if ! why=$(unshare --mount --fork --kill-child -- true 2>&1); then
  skip "a mount namespace cannot be made here, and the root's mounts need one (${why:-unshare failed})"
fi
command -v weston >/dev/null || { echo "FAIL: weston is not installed (scripts/test installs it)"; exit 1; }
emulated=""
if [[ $arch != "$(dpkg --print-architecture)" ]]; then
  [[ $arch == arm64 ]] || skip "no emulator is set up here for a root of $arch"
  command -v arch-test >/dev/null ||
    skip "arch-test is not installed (mmdebstrap needs it for a root of $arch; scripts/test installs it)"
  emulated=" (under qemu-aarch64)"
fi

# The machine's release, and the archive its apt sources name for it.
# shellcheck disable=SC1091
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $suite ]] || skip "/etc/os-release names no release (VERSION_CODENAME) to make a root of"
shopt -s nullglob
sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
shopt -u nullglob
mirror=${PYRAMID_DEBIAN_MIRROR:-$(cat "${sources[@]}" 2>/dev/null | awk '
  $1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\/.*\/(debian|ubuntu)\/?$/) { print $i; exit } }
  $1 == "URIs:" && $2 ~ /\/(debian|ubuntu)\/?$/ { print $2; exit }' || true)}
[[ -n $mirror ]] || skip "no Debian archive found in the apt sources; set PYRAMID_DEBIAN_MIRROR"

mkdir -p "$cache/archives"
cache=$(cd "$cache" && pwd)
tarball=$cache/root-$suite.tar
scratch=$(mktemp -d "$cache/run.XXXXXX")
source "$(dirname "$0")/x_session.sh"
if [[ -n $emulated ]]; then
  binfmt=$(dirname "$0")/../../tests/support/arm64_binfmt.sh
  # Its state outside the scratch folder, which goes first at exit.
  binfmt_state=$cache/binfmt-state
  trap 'x_stop; "$binfmt" off "$binfmt_state"; rm -rf "$scratch"' EXIT
  if ! why=$("$binfmt" on "$binfmt_state"); then
    [[ $why == SKIPPED:* ]] && skip "${why#SKIPPED: }"
    fail "${why#FAIL: }"
  fi
fi

# unreachable LOG: prints the line of the log that says the archive could
# not be reached, if there is one, and fails if there is none.
unreachable() {
  grep -Em1 'Could not resolve|Temporary failure resolving|Failed to fetch|Unable to connect|Connection (refused|timed out)|Network is unreachable' "$1"
}

if [[ ! -f $tarball ]]; then
  echo "making a minimal $suite $arch root from $mirror$emulated (once; kept as $tarball)"
  if ! mmdebstrap --variant=minbase --arch="$arch" --format=tar "$suite" "$scratch/root.tar" "$mirror" \
    >"$scratch/mmdebstrap.log" 2>&1; then
    why=$(unreachable "$scratch/mmdebstrap.log") &&
      skip "Debian's archive at $mirror cannot be reached: $why"
    fail "mmdebstrap could not make the root: $(tail -n 20 "$scratch/mmdebstrap.log")"
  fi
  mv "$scratch/root.tar" "$tarball"
fi

root=$scratch/root
mkdir "$root"
tar -xf "$tarball" -C "$root" --numeric-owner
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/pyramid.deb"
find "$cache/archives" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +

# The Wayland compositor's runtime folder, seen in the root as /run/wayland.
runtime=$scratch/runtime
mkdir -m 700 "$runtime"

# in_root COMMAND...: runs the command chrooted into the copy, in a mount
# namespace of its own in which /proc, /dev, the X server's sockets and the
# compositor's runtime folder are mounted; they go when it ends, so nothing
# outside is left mounted.
in_root() {
  unshare --mount --fork --kill-child -- bash -c '
    root=$1 runtime=$2; shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mkdir -p "$root/tmp/.X11-unix" "$root/run/wayland"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    mount --bind "$runtime" "$root/run/wayland"
    exec chroot "$root" "$@"' in_root "$root" "$runtime" "$@"
}

echo "installing $(basename "$deb") into the root, without recommendations"
if ! in_root env DEBIAN_FRONTEND=noninteractive sh -c \
  'apt-get update -q && apt-get install -y -q --no-install-recommends /tmp/pyramid.deb' \
  >"$scratch/apt.log" 2>&1; then
  why=$(unreachable "$scratch/apt.log") &&
    skip "Debian's archive at $mirror cannot be reached from the root: $why"
  fail "apt-get could not install the package: $(tail -n 20 "$scratch/apt.log")"
fi
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -u -t "$cache/archives/" {} +

# What the program opens at run time must be there, each named in the failure.
for library in libGL.so.1 libGLX_mesa.so.0 libEGL.so.1 libEGL_mesa.so.0 swrast_dri.so; do
  [[ -n $(find "$root/usr/lib" -name "$library" -print -quit) ]] ||
    fail "$library is not in the root: the package's dependencies do not pull it in"
done

packages=$(grep -c '^Setting up ' "$scratch/apt.log")
x_start_server
in_root env -i DISPLAY="$DISPLAY" HOME=/root PATH=/usr/bin:/bin /usr/bin/pyramid \
  >"$scratch/pyramid.log" 2>&1 &
pid=$!
x_answer_no_and_open
x_wait_first_frame
x_end_with_escape
echo "ok: X11: installed into a minimal $suite $arch root$emulated with $packages packages, it drew ($colours colours, mean $mean) and ended with 27 after Escape"

# weston on an X server of its own, whose input focus nothing has moved, its
# output a window there; the program in the root is its client, with no X
# server named.
x_stop
x_start_server
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --socket=wayland-0 --width=1024 \
  --height=768 --idle-time=0 >"$scratch/weston.log" 2>&1 &
compositor=$!
end=$((SECONDS + DEADLINE))
while [[ ! -S $runtime/wayland-0 ]] && kill -0 "$compositor" 2>/dev/null && ((SECONDS < end)); do
  sleep 0.05
done
[[ -S $runtime/wayland-0 ]] || fail "weston did not start: $(tail -n 5 "$scratch/weston.log")"
: >"$scratch/pyramid.log"
in_root env -i XDG_RUNTIME_DIR=/run/wayland WAYLAND_DISPLAY=wayland-0 HOME=/root \
  PATH=/usr/bin:/bin /usr/bin/pyramid >"$scratch/pyramid.log" 2>&1 &
pid=$!
main=$(wait_window "Weston Compositor - screen0") || fail "weston's output window is not shown"
x_wait_first_frame covering
grep -q '^Plein ecran: ' "$scratch/pyramid.log" ||
  fail "the start-up question was not written to standard error, as it is without zenity"
x_end_with_escape as-is
echo "ok: Wayland: on weston$emulated it drew fullscreen ($colours colours, mean $mean) and ended with 27 after Escape"
