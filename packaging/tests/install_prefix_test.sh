#!/usr/bin/env bash
# install_prefix_test.sh CMAKE BUILD_DIR DEB_DIR: `cmake --install` of the
# whole build tree into a scratch prefix. It must put exactly these under
# the prefix: the program, its desktop entry, its icons, its manual page,
# changelog and copyright.
# Nothing else goes there: no test, no library. Nothing outside packaging/
# has install rules.
# The program must be the very file that the .deb in DEB_DIR holds,
# stripped as Debian strips.
set -euo pipefail
cmake=$1 build=$2 deb_dir=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
actual=$(cd "$prefix" && find . ! -type d | sort)
expected=$(sort <<'LIST'
./bin/pyramid
./share/applications/pyramid.desktop
./share/doc/pyramid/changelog.gz
./share/doc/pyramid/copyright
./share/icons/hicolor/128x128/apps/pyramid.png
./share/icons/hicolor/48x48/apps/pyramid.png
./share/icons/hicolor/scalable/apps/pyramid.svg
./share/man/man6/pyramid.6.gz
LIST
)
if [[ $actual != "$expected" ]]; then
  echo "FAIL: the installed files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
[[ -x $prefix/bin/pyramid ]] || { echo "FAIL: bin/pyramid is not executable"; exit 1; }

debs=("$deb_dir"/*.deb)
[[ -f ${debs[0]} ]] || { echo "FAIL: no .deb in $deb_dir"; exit 1; }
dpkg-deb --fsys-tarfile "${debs[0]}" | tar -xO ./usr/bin/pyramid >"$prefix/packaged"
if ! cmp -s "$prefix/bin/pyramid" "$prefix/packaged"; then
  echo "FAIL: the installed bin/pyramid ($(stat -c %s "$prefix/bin/pyramid") bytes) is not the" \
    "packaged one ($(stat -c %s "$prefix/packaged") bytes): $(file -b "$prefix/bin/pyramid")"
  exit 1
fi
sections=$(readelf -S -W "$prefix/bin/pyramid")
for section in .debug_info .symtab .comment; do
  if grep -qF " $section " <<<"$sections"; then
    echo "FAIL: the installed program still has its $section section"
    exit 1
  fi
done
echo "ok: $(wc -l <<<"$actual") files under the prefix, the program the packaged one" \
  "($(stat -c %s "$prefix/bin/pyramid") bytes, stripped)"
