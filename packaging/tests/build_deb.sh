#!/usr/bin/env bash
# build_deb.sh CPACK CPACK_CONFIG DIR: makes the .deb afresh into DIR (emptied
# first), from what the build tree holds now, and checks that it made one.
set -euo pipefail
cpack=$1 config=$2 dir=$3

[[ -f $config ]] || {
  echo "FAIL: no $config: the tree is not configured (for build-arm64: cmake --preset arm64 && cmake --build --preset arm64)"
  exit 1
}
rm -rf "$dir"
mkdir -p "$dir"
"$cpack" -G DEB --config "$config" -B "$dir"
shopt -s nullglob
debs=("$dir"/*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
  echo "FAIL: expected one .deb in $dir, found ${#debs[@]}: ${debs[*]}"
  exit 1
fi
echo "ok: ${debs[0]}"
