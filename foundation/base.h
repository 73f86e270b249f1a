#pragma once
// Root class of the program's objects and the handler records through which a
// member function is bound to a window message or a control event.
#include <functional>
#include <vector>
#include <windows.h>

class window;
class base;

// Copied into every handler record; no dispatch decision reads it.
struct message_filter {
  long long m_nFirst = -1;
  unsigned m_nLow = 0;
  unsigned m_nHigh = 300000;
  std::vector<long long> m_vecItems;
  unsigned m_nReserved[4] = {0, 0, 0, 0};

  message_filter() = default;
  message_filter(long long first, unsigned low, unsigned high) : m_nFirst(first), m_nLow(low), m_nHigh(high) {}
  message_filter(const message_filter&) = default;
  message_filter& operator=(const message_filter&) = default;
};

// One message or event as the toolkit passes it to handlers.
struct window_message {
  window* m_poWindow = nullptr;
  window* m_poSource = nullptr;
  window* m_poTarget = nullptr;
  HWND m_hWnd = nullptr;
  HWND m_hSource = nullptr;
  unsigned m_nMessage = 0;
  unsigned long long m_wParam = 0;
  long long m_lParam = 0;
  unsigned m_nEventKind = 0;
  unsigned m_nCode = 0;
  unsigned m_nEventId = 0;
  unsigned m_nItemId = 0;
  unsigned short m_nHiWord = 0;
  unsigned short m_nLoWord = 0;
  message_filter m_oFilter{-1, 0, 300000};

  window_message() = default;
  window_message(const window_message&) = default;
  window_message& operator=(const window_message&) = default;
};

// A handler record: the last message it was called with, a filter, and either
// a bound member function (in derived records) or a std::function.
class t_handler_base {
public:
  t_handler_base() = default;
  t_handler_base(const t_handler_base&) = default;
  t_handler_base& operator=(const t_handler_base&) = default;
  virtual ~t_handler_base() = default;

  virtual long long invoke(window* poWindow, unsigned nMessage, WPARAM wParam, LPARAM lParam) { return 0; }
  virtual long long invoke(window* poWindow, unsigned nCode) { return 0; }
  virtual long long callMessage(window_message* poMessage) { return 0; }
  virtual long long callCommand(window_message* poMessage) { return 0; }
  virtual long long callNotify(window_message* poMessage) { return 0; }

  window_message m_oMessage;
  message_filter m_oFilter{-1, 300000, 300000};
  bool m_bHasFunction = false;
  std::function<void(window_message*)> m_fnHandler;
};

// A record bound to a member function of type P on an object.
template <typename P>
class _handler : public t_handler_base {
public:
  P m_pfnMember = nullptr;
  base* m_poObject = nullptr;
};

class _control_event_handler : public _handler<long long (base::*)(window*, unsigned)> {
public:
  using t_handler_base::invoke;
  long long invoke(window* poWindow, unsigned nCode) override;
};

class _wm_handler : public _handler<long long (base::*)(window*, unsigned, unsigned long long, long long)> {
public:
  using t_handler_base::invoke;
  long long invoke(window* poWindow, unsigned nMessage, WPARAM wParam, LPARAM lParam) override;
  window* m_poWindow = nullptr;
};

class base {
public:
  base();
  base(const base&) = default;
  base& operator=(const base&) = default;
  virtual ~base() = default;

  long long (base::*m_pfnDefault)();
  _control_event_handler m_oControlEventHandler;
  _wm_handler m_oWmHandler;

private:
  long long defaultHandler() { return 0; }
};
