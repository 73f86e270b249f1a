#!/usr/bin/env bash
# Every file and folder call of the program takes UTF-8 paths to the wide
# Win32 calls (foundation/wide_path.h): a narrow call loses each character
# outside the code page, so a user's folder with such a name breaks. This
# check lists any narrow file, folder, process or dialog call, or a stream
# opened on a narrow name, that has crept into the program's sources.
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
cd "$ROOT"
calls='CreateFileA|fopen|_open|FindFirstFileA|FindFirstFileExA|FindNextFileA|GetFileAttributesA|GetFileAttributesExA'
calls+='|SetFileAttributesA|CreateDirectoryA|RemoveDirectoryA|MoveFileA|MoveFileExA|DeleteFileA|CopyFileA'
calls+='|GetModuleFileNameA|GetFullPathNameA|GetTempPathA|GetCommandLineA|CommandLineToArgvA|__argv'
calls+='|DragQueryFileA|GetOpenFileNameA|GetSaveFileNameA|SHGetPathFromIDListA|ShellExecuteA|ShellExecuteExA'
calls+='|CreateProcessA|PathFileExistsA|OPENFILENAMEA|WIN32_FIND_DATAA'
pattern="\\b($calls)\\b|\\b(std::)?(i|o)?fstream[[:space:]]+[A-Za-z_][A-Za-z_0-9]*[[:space:]]*\\("
found="$(grep -rnE "$pattern" foundation formats pack gui render fbx app platform \
  --include='*.cpp' --include='*.h' | grep -vE 'diskName\(|// native build' || true)"
if [ -n "$found" ]; then
  echo "narrow file or path calls (use foundation/wide_path.h):"
  echo "$found"
  exit 1
fi
echo "no narrow file or path calls"
