/*
 * Each get or set copies its text, a null text as empty, into an owned NUL-terminated buffer and
 * into m_strText; set hands the setter that owned copy.
 */
#include "gui/window_properties.h"
#include <cstring>

void string_property::setBuffer(const char* text) {
  const size_t n = text ? strlen(text) : 0;
  m_pBuffer.reset(new char[n + 1]);
  if (n) memcpy(m_pBuffer.get(), text, n);
  m_pBuffer[n] = 0;
}

const std::string& string_property::get() {
  const char* t = m_fnGet ? m_fnGet() : "";
  setBuffer(t);
  m_strText = m_pBuffer.get();
  return m_strText;
}

void string_property::set(const char* text) {
  setBuffer(text);
  m_strText = m_pBuffer.get();
  if (m_fnSet) m_fnSet(m_pBuffer.get());
}

