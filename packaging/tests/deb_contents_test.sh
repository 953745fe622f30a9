#!/usr/bin/env bash
# deb_contents_test.sh DIR VERSION [ARCH]: what the .deb in DIR holds and
# says. It checks:
#   - the package holds exactly the program, its desktop entry, icons,
#     manual page, changelog and copyright, with Debian's owners and modes;
#   - the copyright is DEP-5 and says what LICENSE says;
#   - the program is built for ARCH (the machine's architecture by default);
#   - the control fields name the version and the architecture ARCH;
#   - Depends names the shared libraries that dpkg-shlibdeps found, and
#     those the program opens at run time, which dpkg-shlibdeps cannot find.
#   - Recommends is zenity and the libdecor plugin alone;
#   - on amd64, the program's size is within a tenth of what
#     docs/measurements.md says it is.
set -euo pipefail
dir=$1 version=$2 arch=${3:-$(dpkg --print-architecture)}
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
Suggests (^|, )kdialog(,|$)
EOT
# The summary line, then a long description of at least one line.
description=$(dpkg-deb -f "$deb" Description)
[[ $(head -n1 <<<"$description") == "colour-shaded pyramid tumbling in an OpenGL window" ]] ||
  fail "the summary is '$(head -n1 <<<"$description")'"
[[ $(tail -n +2 <<<"$description") == *"tumbles one degree per frame"* ]] ||
  fail "the long description is missing: '$description'"
[[ $(dpkg-deb -f "$deb" Depends) != *libgtest* ]] || fail "Depends names the test libraries"
# apt installs the recommendations by default: they are these two alone.
# kdialog, KDE's box, brings KDE's frameworks: suggested, never recommended.
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == "zenity, libdecor-0-plugin-1-cairo" ]] ||
  fail "Recommends is '$recommends', not zenity and the libdecor plugin alone"

# The shipped files themselves.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
file "$root/usr/bin/pyramid" | grep -q ', stripped' || fail "the program is not stripped: $(file "$root/usr/bin/pyramid")"
# The ELF machine `file` names for each architecture packaged here.
declare -A machine=([amd64]="x86-64" [arm64]="ARM aarch64")
[[ -z ${machine[$arch]:-} ]] || file "$root/usr/bin/pyramid" | grep -qF ", ${machine[$arch]}," ||
  fail "the program is not built for $arch (${machine[$arch]}): $(file "$root/usr/bin/pyramid")"
# The installed program's size that docs/measurements.md gives, measured on
# amd64: the figure stays within a tenth of the program's.
docs=$(dirname "$0")/../../docs/measurements.md
if [[ $arch == amd64 && -f $docs ]]; then
  said=$(sed -n 's/^The program in the package is optimised and stripped: \([0-9,]*\) bytes$/\1/p' "$docs" | tr -d ,)
  size=$(stat -c %s "$root/usr/bin/pyramid")
  if [[ -z $said ]]; then
    fail "$docs gives no size of the installed program"
  elif ((size * 10 < said * 9 || size * 10 > said * 11)); then
    fail "the installed program has $size bytes; $docs says $said"
  fi
fi
gzip -t "$root/usr/share/man/man6/pyramid.6.gz" || fail "the manual page is not valid gzip"
changelog_head=$(gzip -dc "$root/usr/share/doc/pyramid/changelog.gz" | head -n1)
[[ $changelog_head == "pyramid ($version) "* ]] ||
  fail "the changelog's first entry is '$changelog_head', not version $version"
cmp -s "$root/usr/share/doc/pyramid/copyright" "$(dirname "$0")/../copyright" ||
  fail "the packaged copyright is not packaging/copyright"

# The copyright file is machine-readable (DEP-5) and says what LICENSE says:
# the same holder, and LICENSE's permission text as the Expat licence.
# dep5_field N FIELD: the value of FIELD in the Nth paragraph, its
# continuation lines unindented and " ." read as an empty line.
dep5_field() {
  awk -v n="$1" -v f="$2" 'BEGIN { RS = ""; FS = "\n" }
    NR == n { for (i = 1; i <= NF; i++) {
      if ($i !~ /^[ \t]/) {
        on = index($i, f ":") == 1
        if (on) { v = substr($i, length(f) + 2); sub(/^[ \t]+/, "", v); print v }
      } else if (on) { line = substr($i, 2); print (line == "." ? "" : line) }
    } }' "$root/usr/share/doc/pyramid/copyright"
}
licence=$(dirname "$0")/../../LICENSE
holder=$(sed -n 's/^Copyright (c) //p' "$licence")
permission=$(sed -n '/^Copyright (c) /,$p' "$licence" | tail -n +3)
paragraphs=$(awk 'BEGIN { RS = "" } END { print NR }' "$root/usr/share/doc/pyramid/copyright")
[[ -n $holder && -n $permission ]] || fail "LICENSE has no line 'Copyright (c) HOLDER' followed by its text"
[[ $paragraphs == 3 ]] || fail "the copyright file has $paragraphs paragraphs, expected 3 (header, Files, License)"
while IFS='|' read -r paragraph field want; do
  got=$(dep5_field "$paragraph" "$field")
  [[ $got == "$want" ]] || fail "copyright: paragraph $paragraph's $field is '$got', expected '$want'"
done <<EOT
1|Format|https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
1|Upstream-Name|pyramid
2|Files|*
2|Copyright|$holder
2|License|Expat
EOT
[[ $(dep5_field 3 License) == "Expat"$'\n'"$permission" ]] ||
  fail "copyright: the third paragraph is not 'License: Expat' with LICENSE's text:" \
    "$(diff <(echo "Expat"; echo "$permission") <(dep5_field 3 License))"
cmp -s "$root/usr/share/icons/hicolor/scalable/apps/pyramid.svg" \
  "$(dirname "$0")/../icons/pyramid.svg" || fail "the packaged icon is not packaging/icons/pyramid.svg"

if [[ $failures -ne 0 ]]; then
  echo "--- dpkg-deb -c:"; echo "$listing"
  echo "--- dpkg-deb -f:"; dpkg-deb -f "$deb"
  exit 1
fi
echo "ok: $(basename "$deb"): $(wc -l <<<"$actual") files, Depends: $(dpkg-deb -f "$deb" Depends)"
