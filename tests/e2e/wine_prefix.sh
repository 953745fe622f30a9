#!/bin/sh
# wine_prefix.sh PREFIX: makes the Wine prefix the wine scenarios run
# pyramid.exe in (wineboot -i, with no display, so nothing is shown), once,
# and waits for its wineserver to end. Where Wine is not installed it says so
# and succeeds: the scenarios then skip.
set -eu
prefix=$1
if ! command -v wine >/dev/null 2>&1 || ! command -v wineboot >/dev/null 2>&1; then
  echo "Wine is not installed (packages wine and wine64): the wine scenarios skip"
  exit 0
fi
if [ -f "$prefix/system.reg" ]; then
  echo "Wine prefix $prefix already made"
  exit 0
fi
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if ! wineboot -i || ! wineserver -w || [ ! -f "$prefix/system.reg" ]; then
  echo "error: wineboot -i did not make the Wine prefix $prefix" >&2
  rm -rf "$prefix"
  exit 1
fi
echo "made the Wine prefix $prefix"
