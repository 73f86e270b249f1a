#!/usr/bin/env bash
# Start-up benchmark: vandrake.exe with a model on its command line, beside
# the same program without one and a trivial window, under Wine on a virtual
# display of its own. Build first (scripts/test or cmake --build build), then:
#   bench/app/run_bench.sh [RUNS] [MODEL] [OTHER_EXE]
# MODEL is a Linux path ("" or none: a version-8 stand-in model is made);
# OTHER_EXE, another build of vandrake.exe, runs without and with the model
# in the same rounds, for comparing two builds under the same load.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
vd_find_wine || exit 1
bench="$BUILD/bench/app/bench_start.exe"
trivial="$BUILD/bench/app/bench_trivial_window.exe"
for f in "$bench" "$trivial" "$BUILD/vandrake.exe"; do
  [ -f "$f" ] || { echo "build first: $f is missing"; exit 1; }
done
work="$(mktemp -d)"
trap 'vd_stop; rm -rf "$work"' EXIT
unset DISPLAY
vd_display
vd_wine
model=""
[ -n "${2:-}" ] && model="Z:$(realpath "$2")"
other=""
[ -n "${3:-}" ] && other="Z:$(realpath "$3")"
"$WINE64" "$bench" "Z:$BUILD/vandrake.exe" "Z:$trivial" "Z:$work" "${1:-9}" "$model" ${other:+"$other"}
