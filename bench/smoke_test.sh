#!/usr/bin/env bash
# smoke_test.sh BENCH BUILD_DIR OUT_DIR: runs `BENCH --smoke` on the built
# tree, without rebuilding it. Then it checks the report it wrote:
#   - every program has a frame rate above zero;
#   - in every mode measured, both programs have a frame rate, a start-up
#     time and an exit time;
#   - the frame counter agreed with the bare loop's own count;
#   - the peers' table has pyramid and the limit at 320x240.
set -euo pipefail
bench=$1 build=$2 out=$3
rm -rf "$out"
"$bench" --smoke --no-build --build-dir "$build" --out "$out"
report=$out/report.md
[[ -s $report ]] || { echo "FAIL: no report at $report" >&2; exit 1; }
[[ -s $out/frame-times.png ]] || { echo "FAIL: no plot at $out/frame-times.png" >&2; exit 1; }
status=0
for label in "pyramid" "bare loop" "glxgears"; do
  fps=$(awk -F'|' -v want=" $label " '$2 == want { gsub(/[ ,]/, "", $3); print $3; exit }' "$report")
  if [[ -z $fps || $fps == n/a ]] || ! awk -v f="$fps" 'BEGIN { exit !(f > 0) }'; then
    echo "FAIL: no frame rate for $label in $report (got '${fps}')" >&2
    status=1
  else
    echo "ok: $label $fps fps"
  fi
done
for mode in x11 wayland fullscreen; do
  row=$(grep "^| $mode (" "$report" || true)
  if [[ -z $row ]]; then
    # The bench said why on its own output (no weston, no Xorg here).
    echo "skip: mode $mode was not measured here"
    continue
  fi
  # | mode | fps a / b | ratio | range | start-up a / b ms | diff | range | exit a / b ms | ...
  if awk -F'|' '{
       for (c = 3; c <= 9; c += 3) {
         split($c, v, "/"); gsub(/[ ,ms]/, "", v[1]); gsub(/[ ,ms]/, "", v[2])
         if (!(v[1] + 0 > 0 && v[2] + 0 > 0)) exit 1
       }
     }' <<<"$row"; then
    echo "ok: $mode: frame rate, start-up and exit for both programs"
  else
    echo "FAIL: mode $mode lacks a frame rate, start-up or exit figure: $row" >&2
    status=1
  fi
done
if ! grep -q 'own count [0-9]*, swap log [0-9]*: equal' "$report" || grep -q 'DIFFERENT' "$report"; then
  echo "FAIL: the swap log did not match the bare loop's own frame count" >&2
  status=1
fi
peers=$(grep '^| 320x240 |' "$report" | head -n1 || true)
if awk -F'|' '{ for (c = 3; c < NF; ++c) { gsub(/ /, "", $c); if (!($c + 0 > 0)) exit 1 } }' <<<"$peers" &&
  [[ -n $peers ]]; then
  echo "ok: peers at 320x240: $peers"
else
  echo "FAIL: the peers' table lacks a frame rate at 320x240: '$peers'" >&2
  status=1
fi
exit $status
