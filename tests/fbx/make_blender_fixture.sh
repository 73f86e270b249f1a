#!/usr/bin/env bash
# Makes the Blender armature fixture (blender_armature.fbx and its expected
# poses) in the work folder; exit 77 (skipped) when Blender is not installed.
set -euo pipefail
src="$1"; work="$2"
if ! command -v blender >/dev/null 2>&1; then
  echo "SKIP: blender is not installed; the Blender fixture is not made"
  exit 77
fi
mkdir -p "$work"
rm -f "$work/blender_armature.fbx" "$work/blender_armature.txt"
blender -b --factory-startup --python "$src/make_blender_fixture.py" -- \
  "$work/blender_armature.fbx" "$work/blender_armature.txt" > "$work/blender_fixture.log" 2>&1 || {
  tail -20 "$work/blender_fixture.log"; exit 1; }
test -s "$work/blender_armature.fbx" && test -s "$work/blender_armature.txt"
echo "made $work/blender_armature.fbx"
