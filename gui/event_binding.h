#pragma once
// Typed handler records and the subscription slots through which a class binds
// one of its member functions to a window message, a notification, a control
// event or a command. The registration bodies that touch the window's handler
// maps are at the end of gui/window.h.
#include <functional>
#include "foundation/base.h"

class window;

// Event kinds of a binding: which handler map a registration goes to.
enum : unsigned {
  EVENT_WINDOW_MESSAGE = 1,
  EVENT_NOTIFY = 3,
  EVENT_CONTROL = 5,
  EVENT_COMMAND = 6,
};

// A record bound to a member function of C; every dispatch slot calls it with
// the message the dispatcher passes.
template <typename C>
class t_handler : public t_handler_base {
public:
  using member_t = long long (C::*)(window_message*);

  t_handler() = default;
  t_handler(C* poObject, member_t pfn) : m_poObject(poObject), m_pfnMember(pfn) {}

  long long callMessage(window_message* poMessage) override { return call(poMessage); }
  long long callCommand(window_message* poMessage) override { return call(poMessage); }
  long long callNotify(window_message* poMessage) override { return call(poMessage); }

  // A new record bound to (object, member) with the filter as its second
  // filter. The caller owns it.
  static t_handler* create(C* poObject, member_t pfn, const message_filter& oFilter) {
    t_handler* p = new t_handler(poObject, pfn);
    p->m_oFilter = oFilter;
    return p;
  }

  C* m_poObject = nullptr;
  member_t m_pfnMember = nullptr;
  window* m_poSourceWindow = nullptr;

private:
  long long call(window_message* poMessage) {
    if (!m_poObject || !m_pfnMember) return 0;
    return (m_poObject->*m_pfnMember)(poMessage);
  }
};

// A subscription slot embedded in windows and controls: (kind, source, code).
class event_binding {
public:
  event_binding() = default;
  event_binding(unsigned nKind, window* poSource, unsigned nCode) : m_nKind(nKind), m_poSource(poSource), m_nCode(nCode) {}

  // Stores a new record bound to the prototype's object and member in the
  // map of the binding's kind (nothing for an unknown kind), then copies the
  // prototype into out; returns out.
  template <typename C>
  static t_handler_base* registerHandler(event_binding* poBinding, t_handler_base* poOut, t_handler<C>* poPrototype);

  // create followed by registerHandler; returns the created record, which the
  // caller owns.
  template <typename C>
  static t_handler<C>* addHandler(event_binding* poBinding, C* poObject, typename t_handler<C>::member_t pfn,
                                  message_filter oFilter = message_filter());

  // Binds a function object (notifications only): the dispatcher calls it
  // with the window's notification message.
  static t_handler_base* setHandler(event_binding* poBinding, t_handler_base* poOut,
                                    std::function<void(window_message*)> fn);
  static t_handler_base* registerHandler(event_binding* poBinding, t_handler_base* poOut, t_handler_base* poRecord);

  unsigned m_nKind = 0;
  window* m_poSource = nullptr;
  unsigned m_nCode = 0;
  t_handler_base m_oHandler;
};
