/*
 * Dispatches a handler record's call to its bound member function, returning 0 when no object or
 * member is bound.
 */
#include "foundation/base.h"

long long _control_event_handler::invoke(window* poWindow, unsigned nCode) {
  if (!m_poObject || !m_pfnMember) return 0;
  return (m_poObject->*m_pfnMember)(poWindow, nCode);
}

long long _wm_handler::invoke(window*, unsigned nMessage, WPARAM wParam, LPARAM lParam) {
  if (!m_poObject || !m_pfnMember) return 0;
  // Passes the record's m_poWindow, not the window argument, which is ignored.
  return (m_poObject->*m_pfnMember)(m_poWindow, nMessage, wParam, lParam);
}

base::base() : m_pfnDefault(&base::defaultHandler) {}
