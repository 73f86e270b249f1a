/*
 * Clears the kept caption and returns it; the given text is dropped.
 */
#include "gui/static_text.h"

const std::string& static_text::setText(const std::string&) {
  m_strCaption.clear();
  return m_strCaption;
}
