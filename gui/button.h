#pragma once
// A push button: self-sizing creation, clicks sent as the parent's commands,
// owner drawing.
#include "gui/control.h"

class button : public control {
public:
  button();
  explicit button(const dialog_item& item);

  LRESULT onDrawItem(DRAWITEMSTRUCT* item) override;
  // With CW_USEDEFAULT width and height the button is sized to its text plus
  // 20 pixels each way, the text measured in the parent's device context with
  // the font object's font (the context's own font while it has none).
  virtual bool createControl(window* poParent, const char* text, u32 exStyle, u32 style, u64 menu, int x, int y,
                             int width, int height);
  // Sends the parent the WM_COMMAND of a click; nothing without a parent.
  void click();
  const char* getTextBuffer();

  event_binding m_oClickBinding0;
  button* m_poSelf = nullptr;
  // Click handlers bind here (notification code 0, source the button).
  event_binding m_oClickBinding;
};
