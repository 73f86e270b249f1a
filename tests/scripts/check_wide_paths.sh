#!/usr/bin/env bash
# Every file and folder call of the program takes UTF-8 paths to the wide
# Win32 calls (foundation/wide_path.h): a narrow call loses each character
# outside the code page, so a user's folder with such a name breaks. This
# check lists any narrow file, folder, process or dialog call, or a stream
# opened on a narrow name, that has crept into the program's sources, and any
# UTF-8 conversion made outside the one that every layer shares
# (platform/text/utf16.h): a copy of it drifts.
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
  --include='*.cpp' --include='*.h' | grep -vE '// native build' || true)"
if [ -n "$found" ]; then
  echo "narrow file or path calls (use foundation/wide_path.h):"
  echo "$found"
  exit 1
fi
copies="$(grep -rnE '\b(MultiByteToWideChar|WideCharToMultiByte)[[:space:]]*\([[:space:]]*CP_UTF8|codecvt_utf8|wstring_convert' \
  foundation formats pack gui render fbx app platform --include='*.cpp' --include='*.h' | grep -v '^platform/text/' || true)"
if [ -n "$copies" ]; then
  echo "UTF-8 conversions of their own (use platform/text/utf16.h, or utf8ToWide and wideToUtf8):"
  echo "$copies"
  exit 1
fi
echo "no narrow file or path calls, no UTF-8 conversion of its own"
