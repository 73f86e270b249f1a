#pragma once
// An edit box with a line log, custom colours and read-only switching.
#include <string>
#include "gui/control.h"

struct NewEditBoxInfo;

class edit_box : public control {
public:
  edit_box() = default;
  explicit edit_box(const dialog_item& item) : control(item) {}

  bool setReadOnly(bool b) override;
  bool isReadOnly() override;
  LRESULT onCtlColorStatic(HDC hdc, HWND hWnd) override;
  LRESULT onCtlColorEdit(HDC hdc, HWND hWnd) override;
  virtual bool createControl(window* poParent, const char* text, u32 exStyle, u32 style, int x, int y, int width, int height);
  virtual int createFromInfo(const NewEditBoxInfo*) { return 0; }
  virtual bool createWithStyle(window* poParent, const char* text, u32 exStyle, u32 style, u64 menu, int x, int y,
                               int width, int height);
  virtual bool setUserFlag(bool b);
  virtual bool setDefaultColors(bool b);
  virtual COLORREF setTextColor(COLORREF c);
  virtual COLORREF setBackColor(COLORREF c);
  virtual bool isModified();
  virtual bool setModified(bool b);

  // Appends the line and CR LF to the log and shows the whole log; the first
  // line replaces the text shown before (kept in m_strSavedText).
  bool appendLine(const std::string& line);

  std::string m_strLog;
  std::string m_strSavedText;
  bool m_bUserFlag = false;
};
