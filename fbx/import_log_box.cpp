/*
 * Writes FBX import progress into an edit box, as whole lines or as text added to the current
 * line.
 */
#include "fbx/import_log_box.h"

#include "gui/edit_box.h"

void appendImportLogLine(edit_box* poBox, cstr_ref text) { poBox->appendLine(text); }

void appendImportLogText(edit_box* poBox, cstr_ref text) {
  // The box's text is saved once, while the log is still empty.
  if (poBox->m_strLog.empty()) poBox->m_strSavedText = poBox->readText();
  poBox->m_strLog += text;
  std::string shown = poBox->m_strLog;
  poBox->setWindowText(shown);
}
