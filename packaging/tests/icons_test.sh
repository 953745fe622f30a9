#!/usr/bin/env bash
# icons_test.sh DIR: each PNG in DIR has its size, a transparent background
# and an opaque pyramid, and is what the SVG beside it renders to at that
# size, so the two cannot drift apart.
set -euo pipefail
dir=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for size in 48 128; do
  png=$dir/pyramid-$size.png
  half=$((size / 2))
  read -r w h alpha corner centre < <(identify -format \
    "%w %h %A %[fx:p{0,0}.a] %[fx:p{$half,$half}.a]\n" "$png")
  [[ "$w $h" == "$size $size" ]] || fail "$png is ${w}x$h, expected ${size}x$size"
  [[ $alpha == True || $alpha == Blend ]] || fail "$png has no alpha channel ($alpha)"
  [[ $corner == 0 ]] || fail "$png: the corner is not transparent (alpha $corner)"
  [[ $centre == 1 ]] || fail "$png: the centre is not opaque (alpha $centre)"
  rsvg-convert -w "$size" -h "$size" "$dir/pyramid.svg" -o "$scratch/$size.png"
  differing=$(compare -metric AE -fuzz 3% "$scratch/$size.png" "$png" null: 2>&1) || true
  [[ $differing == 0 ]] || fail "$png differs from pyramid.svg rendered at $size ($differing pixels)"
done

[[ $failures -eq 0 ]] || exit 1
echo "ok: the PNG icons match pyramid.svg"
