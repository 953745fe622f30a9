#!/usr/bin/env bash
# reproducible_test.sh CMAKE CPACK SOURCE_DIR SCRATCH DEB_DIR [CMAKE_ARGS...]:
# a second build of the same sources gives the same .deb, byte for byte.
# Nothing of the build's time or place may reach the package. The test:
#   - copies the sources into SCRATCH (emptied first), as another clone would
#     have them: the files git tracks, as they are in the work tree;
#   - configures and builds the program there with the same settings
#     (CMAKE_ARGS), and makes its .deb;
#   - checks that it is the same bytes as the .deb in DEB_DIR.
# On a difference it names the files that differ.
set -euo pipefail
cmake=$1 cpack=$2 source=$3 scratch=$4 deb_dir=$5
shift 5
debs=("$deb_dir"/*.deb)
first=${debs[0]}
[[ -f $first ]] || { echo "FAIL: no .deb in $deb_dir"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/source"
log=$scratch/build.log
if ! git -C "$source" ls-files -z >"$scratch/files" 2>"$log"; then
  echo "FAIL: $source is not a git work tree, so its sources cannot be listed: $(cat "$log")"
  exit 1
fi
tar -C "$source" --null -T "$scratch/files" -cf - | tar -C "$scratch/source" -xf -
# The date is taken from the changelog here, whatever the builder's
# environment says, as it is for a build without SOURCE_DATE_EPOCH.
if ! { env -u SOURCE_DATE_EPOCH "$cmake" -S "$scratch/source" -B "$scratch/tree" -DPYRAMID_BUILD_TESTS=OFF "$@" &&
  "$cmake" --build "$scratch/tree" -j 2 --target pyramid pyramid_compressed_docs &&
  (cd "$scratch/tree" && "$cpack" -G DEB -B "$scratch/deb"); } >"$log" 2>&1; then
  echo "FAIL: the second build failed:"
  tail -n 40 "$log"
  exit 1
fi
second=$(find "$scratch/deb" -maxdepth 1 -name '*.deb' -print -quit)
[[ -n $second ]] || { echo "FAIL: the second build made no .deb"; tail -n 20 "$log"; exit 1; }

if ! cmp -s "$first" "$second"; then
  echo "FAIL: two builds of one source give different packages: $first and $second"
  a=$scratch/x/a b=$scratch/x/b
  dpkg-deb -R "$first" "$a" && dpkg-deb -R "$second" "$b"
  diff -r "$a" "$b" || true
  diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second") || true
  exit 1
fi
echo "ok: a second build of a copy of the sources, in $scratch, gives the same $(basename "$first"), $(stat -c %s "$first") bytes"
