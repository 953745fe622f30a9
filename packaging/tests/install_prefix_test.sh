#!/usr/bin/env bash
# install_prefix_test.sh CMAKE BUILD_DIR: `cmake --install` of the whole build
# tree into a scratch prefix puts exactly the program, its desktop entry, its
# icons and its manual page under that prefix, and nothing else (no test, no
# library: nothing outside packaging/ has install rules).
set -euo pipefail
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
actual=$(cd "$prefix" && find . ! -type d | sort)
expected=$(sort <<'LIST'
./bin/pyramid
./share/applications/pyramid.desktop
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
echo "ok: $(wc -l <<<"$actual") files under the prefix"
