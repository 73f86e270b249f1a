/*
 * Registers function-object handlers. Only notification bindings get a heap record, stored in the
 * source window's notify map under the binding's code; every call then moves the prototype into
 * out.
 */
#include "gui/event_binding.h"
#include "gui/window.h"

t_handler_base* event_binding::registerHandler(event_binding* poBinding, t_handler_base* poOut, t_handler_base* poRecord) {
  // A null binding or record changes nothing and returns out as given.
  if (!poBinding || !poRecord) return poOut;
  if (poBinding->m_nKind == EVENT_NOTIFY) {
    auto* p = new t_handler_base();
    p->m_oMessage.m_poSource = poBinding->m_poSource;
    p->m_oMessage.m_nCode = poBinding->m_nCode;
    p->m_oMessage.m_oFilter = poRecord->m_oFilter;
    p->m_oFilter = poRecord->m_oFilter;
    p->m_fnHandler = poRecord->m_fnHandler;
    p->m_bHasFunction = true;
    window::storeHandler(window::sm_oNotifyHandlers()[poBinding->m_poSource], poBinding->m_nCode, p);
  }
  if (poOut) *poOut = std::move(*poRecord);
  return poOut;
}

t_handler_base* event_binding::setHandler(event_binding* poBinding, t_handler_base* poOut,
                                          std::function<void(window_message*)> fn) {
  // The record is a temporary; registerHandler copies what it needs before the record goes away.
  t_handler_base record;
  record.m_bHasFunction = true;
  record.m_fnHandler = std::move(fn);
  return registerHandler(poBinding, poOut, &record);
}
