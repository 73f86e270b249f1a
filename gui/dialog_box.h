#pragma once
// A window built from a dialog template of the program's resources. Its
// controls are members constructed with a dialog_item and attached to their
// HWNDs at WM_INITDIALOG.
#include <map>
#include "gui/window.h"

class dialog_box : public window {
public:
  dialog_box() = default;
  ~dialog_box() override;

  // Modal variants return the value passed to EndDialog (or DialogBoxParamW's
  // failure value); modeless ones return whether the dialog has an HWND.
  // Those without a creation parameter take the HWND the creation answers,
  // null when it failed; the other two leave it to the dialog procedure.
  virtual INT_PTR createDialog(bool modal);
  virtual INT_PTR createDialogFrom(window* poParent, unsigned short id, bool modal);
  virtual INT_PTR createDialogFromParam(window* poParent, unsigned short id, LPARAM param, bool modal);
  virtual INT_PTR createDialogFor(window* poParent, bool modal);
  virtual INT_PTR createDialogForParam(window* poParent, LPARAM param, bool modal);
  virtual INT_PTR createModeless(window* poParent);
  virtual bool onDialogInit(LPARAM param) { return true; }
  virtual bool onEndDialog(unsigned id) { return true; }
  virtual bool validateOk() { return true; }
  virtual bool canEndDialog() { return true; }

  LRESULT processClose() override { return 1; }
  // The dialog manager gives unhandled messages their default processing.
  LRESULT defaultProcessing(HWND, UINT, WPARAM, LPARAM) override { return 0; }

  INT_PTR handleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Ends the dialog with result: a modal dialog returns it from its loop, a
  // modeless one is hidden and goes with its owner's window.
  void endDialog(INT_PTR result);

  bool m_bEndOnOkCancel = false;
  u32 m_nTemplateId = 0;
  u32 m_nTemplateIdAlt = 0;

  static std::map<unsigned, dialog_box*>& sm_oPendingDialogs();

private:
  INT_PTR run(window* poParent, unsigned short id, LPARAM param, bool modal, bool storeHandle);
};

// A dialog typed by the value it works on. It adds one operation, taking such
// a value, that each typed dialog answers for itself.
template <typename T>
class _dialog_box : public dialog_box {
public:
  virtual bool onValue(T value) = 0;
};

INT_PTR CALLBACK dialogProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
