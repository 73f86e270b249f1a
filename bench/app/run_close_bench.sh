#!/usr/bin/env bash
# Closing benchmark: how long the 3D view stays on the X screen once the user
# closes it, and the program's end with the view open and without it, under
# Wine on a virtual display of its own, with Wine managing the program's
# windows or not (scripts/run lets it manage none on a virtual display).
# Build first (scripts/test or cmake --build build), then:
#   bench/app/run_close_bench.sh [RUNS]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
vd_find_wine || exit 1
bench="$BUILD/bench/app/bench_close.exe"
for f in "$bench" "$BUILD/vandrake.exe"; do
  [ -f "$f" ] || { echo "build first: $f is missing"; exit 1; }
done
command -v xwininfo >/dev/null || { echo "xwininfo is missing (x11-utils)"; exit 1; }
work="$(mktemp -d)"
key='HKCU\Software\Wine\AppDefaults\vandrake.exe\X11 Driver'
trap '"$WINE64" reg delete "$key" /v Managed /f >/dev/null 2>&1; vd_stop; rm -rf "$work"' EXIT
unset DISPLAY
vd_display
vd_wine
for managed in N Y; do
  if [ "$managed" = N ]; then
    echo "== Wine manages none of the program's windows (as scripts/run sets it on its own display)"
  else
    echo "== Wine manages the program's windows, with no window manager on the display"
  fi
  "$WINE64" reg add "$key" /v Managed /d "$managed" /f >/dev/null 2>&1
  "$WINE64" "$bench" "Z:$BUILD/vandrake.exe" "Z:$work" "$work" "${1:-5}"
done
