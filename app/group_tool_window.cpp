/*
 * Builds the group tool window's numbered texture lines and the program's version text. onCreated
 * fills the window with eight lines, makes each line's dialog from IDD_GROUP_TOOL, stacks them by
 * the first line's height and sizes the window to fit.
 */
#include "app/group_tool_window.h"

#include "resources/resource.h"
#include "resources/tools_ids.h"

texture_line::texture_line()
    : m_oCheck(dialog_item(this, IDC_TL_CHECK)), m_oPath(dialog_item(this, IDC_TL_PATH)),
      m_oName(dialog_item(this, IDC_TL_NAME)), m_oType(dialog_item(this, IDC_TL_TYPE)),
      m_oNumber() {
  m_bEndOnOkCancel = true;
  m_nTemplateId = 0;
  m_nTemplateIdAlt = 0;
  addDialogItem(&m_oNumber, dialog_item(this, IDC_TL_NUMBER));
}

bool group_tool_window::onCreated() {
  m_vecLines.resize(GROUP_TOOL_LINES);
  // Only empty slots get a new line, so a repeated call keeps the lines already made.
  for (auto& line : m_vecLines)
    if (!line) line = std::make_unique<texture_line>();

  int h = 0;
  for (size_t i = 0; i < m_vecLines.size(); ++i) {
    texture_line& line = *m_vecLines[i];
    if (!line.getHWND()) line.createDialogFrom(this, IDD_GROUP_TOOL, false);
    RECT r0{};
    GetWindowRect(m_vecLines[0]->getHWND(), &r0);
    h = r0.bottom - r0.top;
    // With a line height of 30, line i sits at y = 30 * i, so the fourth line is at 90.
    SetWindowPos(line.getHWND(), nullptr, 0, h * static_cast<int>(i), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    line.m_oNumber.assignText(std::to_string(i + 1));
  }
  RECT r0{};
  GetWindowRect(m_vecLines[0]->getHWND(), &r0);
  const int w = r0.right - r0.left;
  // Eight lines with a sizing frame's width around them and a caption's
  // height above; the window takes the adjusted rectangle's right and bottom
  // edges as its width and height.
  const int cx = GetSystemMetrics(SM_CXSIZEFRAME), cy = GetSystemMetrics(SM_CYCAPTION);
  // With w 400, cx 4, cy 20 and h 30, this gives right 408 and bottom 268.
  RECT r{0, 0, w + 2 * cx, cy + 2 * cx + static_cast<int>(GROUP_TOOL_LINES) * h};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE)));
  SetWindowPos(m_hWnd, nullptr, 0, 0, r.right, r.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

const std::string& buildVersionString() {
  std::string s = g_strVersionName;
  s += " ";
  // Each number is followed by a dot, so 1, 2, 3 and 'a' give "1.2.3.a".
  for (unsigned n : {g_nVersionMajor, g_nVersionMinor, g_nVersionPatch}) s += std::to_string(n) + ".";
  s += g_cVersionLetter;
  s += " ";
  s += g_strVersionSuffix;
  // The text is copied into the global so the returned reference outlives the local s.
  g_strVersionText = s;
  return g_strVersionText;
}
