#!/usr/bin/env bash
# deb_contents_test.sh DIR VERSION: the .deb in DIR holds exactly the program,
# its desktop entry, icons, manual page, changelog and copyright, with
# Debian's owners and modes, and its control fields name the version, the
# machine's architecture, the shared libraries dpkg-shlibdeps found and those
# the program opens at run time, which it cannot find.
set -euo pipefail
dir=$1 version=$2
debs=("$dir"/*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "FAIL: no .deb in $dir"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every file, with the mode and owner it must have.
expected=$(sort <<'LIST'
./usr/bin/pyramid -rwxr-xr-x
./usr/share/applications/pyramid.desktop -rw-r--r--
./usr/share/doc/pyramid/changelog.gz -rw-r--r--
./usr/share/doc/pyramid/copyright -rw-r--r--
./usr/share/icons/hicolor/128x128/apps/pyramid.png -rw-r--r--
./usr/share/icons/hicolor/48x48/apps/pyramid.png -rw-r--r--
./usr/share/icons/hicolor/scalable/apps/pyramid.svg -rw-r--r--
./usr/share/man/man6/pyramid.6.gz -rw-r--r--
LIST
)

listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ { print $6, $1 }' <<<"$listing" | sort)
if [[ $actual != "$expected" ]]; then
  fail "the files in the package differ from the expected ones:"
  diff <(echo "$expected") <(echo "$actual") || true
fi
while read -r owner path; do
  [[ $owner == root/root ]] || fail "$path is owned by $owner, not root/root"
done < <(awk '{ print $2, $6 }' <<<"$listing")
# A folder is there only to hold an expected file.
expected_paths=$(cut -d' ' -f1 <<<"$expected")
while read -r path; do
  awk -v p="$path" 'index($0, p) == 1 { found = 1 } END { exit !found }' <<<"$expected_paths" || fail "folder $path holds none of the expected files"
done < <(awk '$1 ~ /^d/ && $6 != "./" { print $6 }' <<<"$listing")
if grep -Eiq 'test|gtest|fake|\.a$|\.so' <<<"$(awk '{ print $6 }' <<<"$listing")"; then
  fail "the package holds test or library files"
fi

# Control fields: field name, then an extended regular expression its value must match.
arch=$(dpkg --print-architecture)
version_re=${version//./\\.}
while read -r field pattern; do
  value=$(dpkg-deb -f "$deb" "$field")
  [[ $value =~ $pattern ]] || fail "control field $field is '$value', expected to match '$pattern'"
done <<EOT
Package ^pyramid$
Version ^${version_re}$
Architecture ^${arch}$
Section ^graphics$
Priority ^optional$
Maintainer ^[^<]+<[^@>]+@[^>.]+\.[^>]*[^>.]>$
Depends (^|, )libsdl2-2\.0-0( \(>= [^)]+\))?(,|$)
Depends (^|, )libc6( \(>= [^)]+\))?(,|$)
Depends (^|, )libgl1(,|$)
Depends (^|, )libglx-mesa0(,|$)
Depends (^|, )libegl1(,|$)
Depends (^|, )libegl-mesa0(,|$)
Depends (^|, )libgl1-mesa-dri(,|$)
Recommends (^|, )zenity(,|$)
Recommends (^|, )libdecor-0-plugin-1-cairo(,|$)
EOT
# The summary line, then a long description of at least one line.
description=$(dpkg-deb -f "$deb" Description)
[[ $(head -n1 <<<"$description") == "colour-shaded pyramid tumbling in an OpenGL window" ]] ||
  fail "the summary is '$(head -n1 <<<"$description")'"
[[ $(tail -n +2 <<<"$description") == *"tumbles one degree per frame"* ]] ||
  fail "the long description is missing: '$description'"
[[ $(dpkg-deb -f "$deb" Depends) != *libgtest* ]] || fail "Depends names the test libraries"

# The shipped files themselves.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
file "$root/usr/bin/pyramid" | grep -q ', stripped' || fail "the program is not stripped: $(file "$root/usr/bin/pyramid")"
gzip -t "$root/usr/share/man/man6/pyramid.6.gz" || fail "the manual page is not valid gzip"
changelog_head=$(gzip -dc "$root/usr/share/doc/pyramid/changelog.gz" | head -n1)
[[ $changelog_head == "pyramid ($version) "* ]] ||
  fail "the changelog's first entry is '$changelog_head', not version $version"
cmp -s "$root/usr/share/doc/pyramid/copyright" "$(dirname "$0")/../copyright" ||
  fail "the packaged copyright is not packaging/copyright"
cmp -s "$root/usr/share/icons/hicolor/scalable/apps/pyramid.svg" \
  "$(dirname "$0")/../icons/pyramid.svg" || fail "the packaged icon is not packaging/icons/pyramid.svg"

if [[ $failures -ne 0 ]]; then
  echo "--- dpkg-deb -c:"; echo "$listing"
  echo "--- dpkg-deb -f:"; dpkg-deb -f "$deb"
  exit 1
fi
echo "ok: $(basename "$deb"): $(wc -l <<<"$actual") files, Depends: $(dpkg-deb -f "$deb" Depends)"
