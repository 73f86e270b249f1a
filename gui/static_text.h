#pragma once
// A label window that keeps no caption of its own.
#include <string>
#include "gui/window.h"

class static_text : public window {
public:
  static_text() = default;
  ~static_text() override = default;
  using window::setText;
  // A label keeps no caption of its own: the text is not shown.
  const std::string& setText(const std::string& text) override;
  window m_oInner;
  u32 m_nKind = 2;
};
