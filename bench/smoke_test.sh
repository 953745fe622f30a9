#!/usr/bin/env bash
# smoke_test.sh BENCH BUILD_DIR OUT_DIR: runs `BENCH --smoke` on the built
# tree without rebuilding it, then checks the report it wrote: every program
# has a frame rate above zero, and the frame counter agreed with the bare
# loop's own count.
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
if ! grep -q 'own count [0-9]*, swap log [0-9]*: equal' "$report" || grep -q 'DIFFERENT' "$report"; then
  echo "FAIL: the swap log did not match the bare loop's own frame count" >&2
  status=1
fi
exit $status
