#!/usr/bin/env bash
# windows_zip_test.sh CPACK WINDOWS_BUILD VERSION SCRATCH: the zip of the
# Windows build (preset windows, folder WINDOWS_BUILD).
# It makes the zip into SCRATCH as scripts/package does, and checks:
#   - pyramid-VERSION-win64.zip holds pyramid.exe, the README and the
#     project's LICENSE at its top, the documents under docs/ (docs/*.md
#     and the picture), and nothing else;
#   - every file the README and those documents link to is in the zip;
#   - the exe is a 64-bit GUI program;
#   - it imports only KERNEL32, USER32, GDI32, OPENGL32, GLU32 and msvcrt
#     (the C and C++ runtimes linked in);
#   - it carries the icon and the version.
# Skips (77) where MinGW-w64 is not installed, so there is no Windows build.
set -euo pipefail
cpack=$1 build=$2 version=$3 scratch=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [[ ! -f $build/CPackConfig.cmake || ! -f $build/pyramid.exe ]]; then
  if ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
    echo "skip: MinGW-w64 is not installed (package g++-mingw-w64-x86-64), so there is no Windows build"
    exit 77
  fi
  echo "FAIL: $build/pyramid.exe is not built: cmake --preset windows && cmake --build --preset windows"
  exit 1
fi

rm -rf "$scratch"
mkdir -p "$scratch"
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log"
zip=$scratch/pyramid-$version-win64.zip
[[ -f $zip ]] || { echo "FAIL: cpack made no $zip; see $scratch/cpack.log"; exit 1; }

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
listed=$(cd "$scratch/unpacked" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
expected=$( (cd "$source_dir" && ls docs/*.md docs/*.png; echo LICENSE; echo README.md; echo pyramid.exe) |
  sort | tr '\n' ' ')
[[ $listed == "$expected" ]] || fail "the zip holds '$listed', expected '$expected'"
# Each relative link of a Markdown file in the zip, its #part left off.
for page in "$scratch/unpacked/README.md" "$scratch/unpacked"/docs/*.md; do
  [[ -f $page ]] || continue
  while IFS= read -r target; do
    target=${target%%#*}
    [[ -z $target || $target == *://* || $target == mailto:* ]] && continue
    [[ -e $(dirname "$page")/$target ]] ||
      fail "${page#"$scratch/unpacked/"} links to $target, which the zip does not hold"
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed 's/^](//; s/)$//')
done
cmp -s "$scratch/unpacked/LICENSE" "$(dirname "$0")/../../LICENSE" ||
  fail "the zip's LICENSE is not the project's"

exe=$scratch/unpacked/pyramid.exe
kind=$(file -b "$exe")
[[ $kind == *"PE32+ executable"*"(GUI)"*"x86-64"* ]] || fail "pyramid.exe is '$kind', not a 64-bit GUI program"

imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
[[ $imports == "GDI32.DLL GLU32.DLL KERNEL32.DLL MSVCRT.DLL OPENGL32.DLL USER32.DLL " ]] ||
  fail "pyramid.exe imports $imports"

resources=$(wrestool -l "$exe")
for type in icon group_icon version; do
  grep -q "type=$type " <<<"$resources" || fail "pyramid.exe has no $type resource: $resources"
done
strings -el "$exe" | grep -qx "$version" || fail "the version resource does not say $version"

[[ $failures -eq 0 ]] || exit 1
echo "ok: $zip holds the README, the documents it links to, the licence and a GUI pyramid.exe with its icon and version"
