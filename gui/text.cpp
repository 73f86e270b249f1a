/*
 * Makes a fresh owned copy with its terminator; the previous copy is freed.
 */
#include "gui/text.h"
#include <cstring>

const char* text::copy() {
  m_pCopy.reset(new char[size() + 1]);
  memcpy(m_pCopy.get(), c_str(), size() + 1);
  return m_pCopy.get();
}
