#!/usr/bin/env bash
# minimal_root_test.sh DEB_DIR CACHE_DIR: installs the .deb in DEB_DIR, with
# the dependencies it declares and not its recommendations, into a minimal
# Debian root of the machine's release (mmdebstrap --variant=minbase), and
# runs it there on a virtual X server of the test's own as far as its first
# frame, then ends it with Escape. This is the proof that the package pulls
# in what the program loads at run time (libGL, Mesa's GLX and its driver),
# which dpkg-shlibdeps cannot see.
#
# The root is made once and kept as CACHE_DIR/root-SUITE.tar, the packages
# apt fetched for it in CACHE_DIR/archives/. Each run installs into a fresh
# copy, so the root stays minimal.
#
# It needs root (chroot, mounts, apt-get in the copy; CI runs as root),
# mmdebstrap and Debian's archive. It is skipped (exit 77) only where one of
# them is missing, and says which. PYRAMID_DEBIAN_MIRROR names the archive;
# the default is the one the machine's apt sources use.
set -euo pipefail
DEADLINE=60
SKIP=77
deb_dir=$1 cache=$2
debs=("$deb_dir"/*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "FAIL: no .deb in $deb_dir"; exit 1; }

skip() { echo "SKIPPED: $*"; exit $SKIP; }
[[ $(id -u) -eq 0 ]] || skip "the test needs root to chroot into a Debian root and run apt-get there"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/test installs it)"

# The machine's release, and the archive its apt sources name for it.
# shellcheck disable=SC1091
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $suite ]] || skip "/etc/os-release names no release (VERSION_CODENAME) to make a root of"
shopt -s nullglob
sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
shopt -u nullglob
mirror=${PYRAMID_DEBIAN_MIRROR:-$(cat "${sources[@]}" 2>/dev/null | awk '
  $1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }
  $1 == "URIs:" && $2 ~ /\/(debian|ubuntu)\/?$/ { print $2; exit }' || true)}
[[ -n $mirror ]] || skip "no Debian archive found in the apt sources; set PYRAMID_DEBIAN_MIRROR"

mkdir -p "$cache/archives"
tarball=$cache/root-$suite.tar
scratch=$(mktemp -d "$cache/run.XXXXXX")
source "$(dirname "$0")/x_session.sh"

# unreachable LOG: prints the line of the log that says the archive could
# not be reached, if there is one, and fails if there is none.
unreachable() {
  grep -Em1 'Could not resolve|Temporary failure resolving|Failed to fetch|Unable to connect|Connection (refused|timed out)|Network is unreachable' "$1"
}

if [[ ! -f $tarball ]]; then
  echo "making a minimal $suite root from $mirror (once; kept as $tarball)"
  if ! mmdebstrap --variant=minbase --format=tar "$suite" "$scratch/root.tar" "$mirror" \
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

# in_root COMMAND...: runs the command chrooted into the copy, in a mount
# namespace of its own in which /proc, /dev and the X server's sockets are
# mounted; they go when it ends, so nothing outside is left mounted.
in_root() {
  unshare --mount --fork --kill-child -- bash -c '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    exec chroot "$root" "$@"' in_root "$root" "$@"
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
for library in libGL.so.1 libGLX_mesa.so.0 swrast_dri.so; do
  [[ -n $(find "$root/usr/lib" -name "$library" -print -quit) ]] ||
    fail "$library is not in the root: the package's dependencies do not pull it in"
done

x_start_server
in_root env -i DISPLAY="$DISPLAY" HOME=/root PATH=/usr/bin:/bin /usr/bin/pyramid \
  >"$scratch/pyramid.log" 2>&1 &
pid=$!
x_answer_no_and_open
x_wait_first_frame
x_end_with_escape
echo "ok: installed into a minimal $suite root with $(grep -c '^Setting up ' "$scratch/apt.log") packages; it drew ($colours colours, mean $mean) and ended with 27 after Escape"
