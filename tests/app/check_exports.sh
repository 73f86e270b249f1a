#!/usr/bin/env bash
# Assimp opens every FBX file the batch export test wrote and finds in each
# what the export put there: the model's mesh (9 vertices) where a LOD was
# chosen, an animation take where an animation was, and the 3 joints of the
# skeleton below the scene root. Exit 77 (skipped) without Assimp.
set -uo pipefail
work="$1"
if ! command -v assimp >/dev/null 2>&1; then
  echo "SKIP: assimp is not installed"
  exit 77
fi
dir="$work/batch/exports"
rc=0
# file  meshes  vertices  animations
while read -r file meshes vertices anims; do
  out="$(assimp info "$dir/$file" 2>&1)" || { echo "FAIL: assimp cannot read $file"; echo "$out" | tail -5; rc=1; continue; }
  got_meshes="$(echo "$out" | awk '/^Meshes:/ {print $2; exit}')"
  got_vertices="$(echo "$out" | awk '/^Vertices:/ {print $2; exit}')"
  got_anims="$(echo "$out" | awk '/^Animations:/ {print $2; exit}')"
  got_nodes="$(echo "$out" | awk '/^Nodes:/ {print $2; exit}')"
  if [ "$got_meshes" != "$meshes" ] || [ "$got_vertices" != "$vertices" ] || [ "$got_anims" != "$anims" ] ||
     [ "${got_nodes:-0}" -lt 4 ]; then
    echo "FAIL: $file: meshes $got_meshes vertices $got_vertices animations $got_anims nodes $got_nodes;" \
         "expected $meshes, $vertices, $anims and at least 4 nodes"
    rc=1
  else
    echo "PASS: $file"
  fi
done <<'LIST'
knight/knight__walk_01.fbx 1 9 1
knight/knight__run_02.fbx 1 9 1
humanoid01__walk_01.fbx 0 0 1
humanoid01__run_02.fbx 0 0 1
humanoid01__BIND_POSE.fbx 0 0 0
LIST
exit $rc
