#pragma once
// The group tool window: eight texture lines, one per texture slot of a group,
// each a small child dialog with a check box, two edit fields, a texture-type
// box and its number. The main window holds one; no command creates its window.
// Also the version text the main window keeps.
#include <memory>
#include <string>
#include <vector>
#include "gui/check_box.h"
#include "gui/combo_box.h"
#include "gui/dialog_box.h"
#include "gui/edit_box.h"
#include "gui/simple_controls.h"
#include "gui/window.h"

class texture_line : public dialog_box {
public:
  texture_line();
  ~texture_line() override = default;

  check_box m_oCheck;
  edit_box m_oPath;  // the right field
  edit_box m_oName;  // the left field
  combo_box_ex<unsigned> m_oType;
  static_control m_oNumber;
};

constexpr size_t GROUP_TOOL_LINES = 8;

class group_tool_window : public window {
public:
  group_tool_window() = default;
  ~group_tool_window() override = default;

  // Makes exactly eight lines, stacks them numbered 1 to 8 from the top and
  // sizes the window around them.
  bool onCreated() override;
  bool onClose() override { return false; }

  // Lines are windows: they stay where they are, so they are held by pointer.
  std::vector<std::unique_ptr<texture_line>> m_vecLines;
};

// The version text: name, " ", major "." minor "." patch ".", the letter, " ",
// suffix. Stored in g_strVersionText, which it returns.
const std::string& buildVersionString();

// The main window's constructor builds the text during static
// initialisation: as inline variables these are built, in every unit that
// includes this header, before anything defined after the include.
inline std::string g_strVersionName;
inline std::string g_strVersionSuffix;
inline unsigned g_nVersionMajor = 0, g_nVersionMinor = 0, g_nVersionPatch = 0;
inline char g_cVersionLetter = 0;
inline std::string g_strVersionText;
