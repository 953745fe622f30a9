#!/usr/bin/env bash
# lintian_test.sh DIR: lintian finds nothing in the .deb in DIR, down to its
# informational and pedantic tags (-I --pedantic): no error, warning, info or
# pedantic tag, and no tag overridden.
set -euo pipefail
dir=$1
debs=("$dir"/*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "FAIL: no .deb in $dir"; exit 1; }
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed (scripts/test installs it)"; exit 1; }

status=0
# lintian warns on standard error when run as root, which CI does; only the
# tags on standard output count.
report=$(lintian --display-info --pedantic --show-overrides --tag-display-limit 0 \
  --fail-on error,warning,info,pedantic "$deb" 2>"${TMPDIR:-/tmp}/lintian-stderr.$$") || status=$?
stderr=$(grep -v 'running with root privileges is not recommended' "${TMPDIR:-/tmp}/lintian-stderr.$$" || true)
rm -f "${TMPDIR:-/tmp}/lintian-stderr.$$"
if [[ $status -ne 0 || -n $report ]]; then
  echo "FAIL: lintian exited with $status and reported:"
  echo "$report"
  [[ -n $stderr ]] && echo "$stderr"
  exit 1
fi
echo "ok: lintian $(lintian --version | awk '{ print $2 }') reports nothing for $(basename "$deb"), info and pedantic tags included"
