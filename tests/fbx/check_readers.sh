#!/usr/bin/env bash
# Opens every FBX file the exports wrote (work/exports/*.fbx) in the two
# independent readers and compares what they find with the ".expect" text
# beside each file. Exit 77 (skipped) only when neither reader is installed.
set -uo pipefail
src="$1"; work="$2"
dir="$work/exports"
have_assimp=0; have_blender=0
command -v assimp >/dev/null 2>&1 && have_assimp=1
command -v blender >/dev/null 2>&1 && have_blender=1
if [ $have_assimp = 0 ] && [ $have_blender = 0 ]; then
  echo "SKIP: neither assimp nor blender is installed"
  exit 77
fi
shopt -s nullglob
files=("$dir"/*.fbx)
if [ ${#files[@]} = 0 ]; then
  echo "FAIL: no exported FBX files in $dir"
  exit 1
fi
rc=0
if [ $have_assimp = 1 ]; then
  python3 "$src/check_assimp.py" "$dir" || rc=1
else
  echo "SKIP: assimp is not installed; Blender alone checks the files"
fi
if [ $have_blender = 1 ]; then
  # One Blender run checks every file: Blender takes seconds to start.
  blender -b --factory-startup --python-exit-code 3 --python "$src/check_blender.py" -- "$dir" \
    > "$work/check_blender.log" 2>&1
  b=$?
  grep -E '^(PASS|FAIL)' "$work/check_blender.log"
  if [ $b != 0 ]; then
    echo "FAIL: the Blender check ended with $b (log: $work/check_blender.log)"
    tail -30 "$work/check_blender.log"
    rc=1
  fi
else
  echo "SKIP: blender is not installed; Assimp alone checks the files"
fi
exit $rc
