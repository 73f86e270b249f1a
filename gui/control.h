#pragma once
// The basic control class: a window with an event callback, custom colours
// and an optional label beside it.
#include <functional>
#include <string>
#include "gui/window.h"

class dialog_box;

class control : public window {
public:
  control() = default;
  // Registers the control as an item of the dialog, attached at WM_INITDIALOG.
  explicit control(const dialog_item& item);
  ~control() override;

  LRESULT onControlEvent(unsigned code) override;
  LRESULT onMove(int, int) override { return 0; }
  // Custom colours on: text colour, white background brush (returned).
  virtual HBRUSH setColors(COLORREF text);
  virtual void clearColors();

  // Places a "Static" label left of (position 1) or above (position 2) the
  // control; false for another position or when the label cannot be made.
  bool createLabel(const char* text, unsigned position, unsigned exStyle, unsigned reserved, int width);

  std::string m_strClassName;
  window* m_poLabel = nullptr;
  std::function<void(unsigned)> m_fnOnEvent;
};

// Registers a control built with a dialog_item in its dialog's item list.
void addDialogItem(window* poControl, const dialog_item& item);
