#!/usr/bin/env bash
# Every file and folder call of the program takes UTF-8 paths to the wide
# Win32 calls (foundation/wide_path.h): a narrow call loses each character
# outside the code page, so a user's folder with such a name breaks. This
# check lists any narrow file, folder, process or dialog call, or a stream
# opened on a narrow name, that has crept into the program's sources, any
# UTF-8 conversion made outside the one that every layer shares
# (platform/text/utf16.h): a copy of it drifts, and any narrow window call,
# message, item record or notification that carries a text (the texts are
# UTF-8: a narrow call shows them as code-page text, and a text read back
# narrow loses every character outside the code page).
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
# Text through a window: the calls (with or without their A), the item
# records, messages and notifications that have a UTF-16 form, the narrow
# notification format, and the text messages of list and combo boxes sent
# narrow (on the call's line).
texts='SetWindowText|GetWindowText|GetWindowTextLength|SetDlgItemText|GetDlgItemText|MessageBox|MessageBoxEx'
texts+='|MessageBoxIndirect|DrawText|DrawTextEx|TextOut|ExtTextOut|TabbedTextOut|PolyTextOut|GetTextExtentPoint32'
texts+='|GetTextExtentExPoint|AppendMenu|ModifyMenu|InsertMenu|InsertMenuItem|SetMenuItemInfo|GetMenuItemInfo'
texts+='|GetMenuString|CreateWindow|CreateWindowEx|CreateDialogParam|DialogBoxParam'
texts+='|TreeView_InsertItem|TreeView_GetItem|TreeView_SetItem|TreeView_EditLabel|TreeView_GetISearchString'
texts+='|ComboBox_AddString|ComboBox_InsertString|ComboBox_FindString|ComboBox_FindStringExact|ComboBox_SelectString'
texts+='|ComboBox_GetLBText|ComboBox_GetLBTextLen|ComboBox_GetText|ComboBox_SetText|ListBox_AddString'
texts+='|ListBox_InsertString|ListBox_FindString|ListBox_FindStringExact|ListBox_SelectString|ListBox_GetText'
texts+='|ListBox_GetTextLen|Edit_GetText|Edit_SetText|Edit_ReplaceSel|Edit_GetLine|Static_SetText|Static_GetText'
texts+='|Button_SetText|Button_GetText'
records='TVITEM|TVITEMEX|TVINSERTSTRUCT|COMBOBOXEXITEM|NMCBEENDEDIT|NMCOMBOBOXEX|NMTVDISPINFO|NMTVGETINFOTIP'
records+='|NMTTDISPINFO|TOOLINFO|LVITEM|LVCOLUMN|NMLVDISPINFO|HDITEM|TCITEM|LPSTR_TEXTCALLBACK'
records+='|TVM_INSERTITEM|TVM_GETITEM|TVM_SETITEM|TVM_EDITLABEL|TVM_GETISEARCHSTRING'
records+='|CBEM_INSERTITEM|CBEM_GETITEM|CBEM_SETITEM|CBEN_ENDEDIT|CBEN_GETDISPINFO|CBEN_DRAGBEGIN'
records+='|TVN_SELCHANGING|TVN_SELCHANGED|TVN_GETDISPINFO|TVN_SETDISPINFO|TVN_ITEMEXPANDING|TVN_ITEMEXPANDED'
records+='|TVN_BEGINDRAG|TVN_BEGINRDRAG|TVN_DELETEITEM|TVN_BEGINLABELEDIT|TVN_ENDLABELEDIT|TVN_GETINFOTIP'
records+='|SB_SETTEXT|SB_GETTEXT|SB_GETTEXTLENGTH|SB_SETTIPTEXT|SB_GETTIPTEXT|TTM_ADDTOOL|TTM_UPDATETIPTEXT|TTN_GETDISPINFO'
messages='CB_ADDSTRING|CB_INSERTSTRING|CB_FINDSTRING|CB_FINDSTRINGEXACT|CB_SELECTSTRING|CB_GETLBTEXT|CB_GETLBTEXTLEN'
messages+='|CB_DIR|LB_ADDSTRING|LB_INSERTSTRING|LB_FINDSTRING|LB_FINDSTRINGEXACT|LB_SELECTSTRING|LB_GETTEXT'
messages+='|LB_GETTEXTLEN|LB_DIR|WM_SETTEXT|WM_GETTEXT|WM_GETTEXTLENGTH|EM_REPLACESEL|EM_GETLINE'
pattern="\\b($texts)A?[[:space:]]*\\(|\\b($records)A?\\b|\\bNFR_ANSI\\b"
pattern+="|\\b(SendMessage|PostMessage|SendDlgItemMessage|SendNotifyMessage|SendMessageTimeout)A?[[:space:]]*\\(.*\\b($messages)\\b"
narrow="$(grep -rnE "$pattern" foundation formats pack gui render fbx app platform \
  --include='*.cpp' --include='*.h' || true)"
if [ -n "$narrow" ]; then
  echo "narrow window texts (use setWindowTextUtf8, messageBoxUtf8, or utf8ToWide with the W call or record):"
  echo "$narrow"
  exit 1
fi
echo "no narrow file or path calls, no UTF-8 conversion of its own, no narrow window texts"
