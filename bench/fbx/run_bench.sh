#!/usr/bin/env bash
# FBX export and import against Blender's exporter and Assimp's importer on
# the same files. Build first (scripts/test or cmake --build build), then:
#   bench/fbx/run_bench.sh
# Our figures come from bench_fbx.exe under Wine. Blender and Assimp are
# Linux programs: they run here on the host, each timing only its own call in
# its own process (Blender: bpy.ops.export_scene.fbx, default settings, on the
# scene it read from our first export; Assimp: aiImportFile through its
# shared library), so neither program's start-up nor Blender's import is
# counted. Timing them from inside Wine ("start /unix") would measure process
# start-up and Wine's pipe handling as well.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
here="$ROOT/bench/fbx"
vd_find_wine || exit 1
exe="$BUILD/bench/fbx/bench_fbx.exe"
[ -f "$exe" ] || { echo "build first: $exe is missing"; exit 1; }
trap vd_stop EXIT
vd_wine
work="$(mktemp -d)"
trap 'vd_stop; rm -rf "$work"' EXIT

"$WINE64" "$exe" "Z:$work" | tee "$work/ours.txt"
result() { awk -v k="$1" '$1 == "RESULT" && $2 == k {print $3}' "$work/ours.txt" "$work/others.txt" 2>/dev/null | tail -1; }
: > "$work/others.txt"

if command -v blender >/dev/null 2>&1; then
  blender -b --factory-startup --python "$here/blender_export.py" -- "$work/model__anim0.fbx" "$work/blender.fbx" \
    2>&1 | grep '^RESULT' >> "$work/others.txt"
else
  echo "Blender is not installed: no export ratio"
fi
if python3 -c 'import ctypes.util, sys; sys.exit(0 if ctypes.util.find_library("assimp") else 1)' 2>/dev/null; then
  python3 "$here/assimp_import.py" "$work/anim_1000.fbx" >> "$work/others.txt"
else
  echo "Assimp (libassimp) is not installed: no import ratio"
fi
cat "$work/others.txt"

python3 - "$(result export_per_file)" "$(result plain_write_per_file)" "$(result import)" "$(result plain_read)" \
  "$(result blender_export)" "$(result assimp_import)" <<'PY'
import sys
v = [float(x) if x else None for x in sys.argv[1:]]
ours_export, plain_write, ours_import, plain_read, blender, assimp = v
print("export: %.3f s per file, fastest of ten (plain write of the same bytes %.3f s)" % (ours_export, plain_write))
if blender:
    r = blender / ours_export
    print("export ratio: Blender %.3f s / ours %.3f s = %.1f times faster (aim: 30) %s" %
          (blender, ours_export, r, "AIM MET" if r >= 30 else "below the aim"))
print("import: %.3f s, fastest of three (plain read of the same bytes %.3f s)" % (ours_import, plain_read))
if assimp:
    r = assimp / ours_import
    print("import ratio: Assimp %.3f s / ours %.3f s = %.1f times faster (aim: 5) %s" %
          (assimp, ours_import, r, "AIM MET" if r >= 5 else "below the aim"))
    if r < 5:
        print("  what keeps it from the aim: under Wine, reading the file's bytes alone (one plain read) takes "
              "%.3f s, %.1f times the %.3f s that the aim allows for the whole import (Assimp runs natively); "
              "the rest is the parse, the inflating of the curves and the sampling of %s" %
              (plain_read, plain_read / (assimp / 5), assimp / 5, "100 bones x 1,000 frames"))
PY
