#!/usr/bin/env bash
# build_deb.sh CMAKE CPACK CPACK_CONFIG DIR: makes the .deb afresh into DIR
# (emptied first), from the build tree of CPACK_CONFIG, and checks that it
# made one. CPack does not build the tree (it skips `all`), so what the
# package holds is brought up to date first: nothing to do where it is.
set -euo pipefail
cmake=$1 cpack=$2 config=$3 dir=$4

[[ -f $config ]] || {
  echo "FAIL: no $config: the tree is not configured (for build-arm64: cmake --preset arm64 && cmake --build --preset arm64)"
  exit 1
}
"$cmake" --build "$(dirname "$config")" --target pyramid pyramid_compressed_docs >/dev/null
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
