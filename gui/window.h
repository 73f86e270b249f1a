#pragma once
// The toolkit's object for one Win32 window. The one window procedure turns
// each message into calls of the window's virtual hooks (on...) and default
// processing (process...); subclasses override those to customise a window.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>
#include <shellapi.h>
#include "foundation/base.h"
#include "foundation/types.h"
#include "gui/event_binding.h"
#include "gui/font.h"
#include "gui/image_list.h"
#include "gui/window_properties.h"

class window;
class dialog_box;
class control;

// The private message that switches the message loop between blocking and
// polling (wParam != 0: polling).
constexpr UINT WM_RENDER_LOOP = WM_APP + 1;
extern bool g_bRenderLoop;

// A control declared as item `id` of a dialog template.
struct dialog_item {
  dialog_box* m_poDialog = nullptr;
  unsigned m_nId = 0;
  dialog_item() = default;
  dialog_item(dialog_box* poDialog, unsigned nId) : m_poDialog(poDialog), m_nId(nId) {}
};

// A control registered as an item of a dialog: (control, item id).
struct dialog_item_entry {
  window* m_poControl = nullptr;
  unsigned m_nId = 0;
};

class window_base : public base {
public:
  ~window_base() override = default;
};

class window_class : public base {
public:
  // Registers "DEFAULT_WINDOW_CLASS" (later calls find it registered and
  // fail harmlessly).
  bool registerClass();
  std::string m_strName = "DEFAULT_WINDOW_CLASS";
};

// One built-in listener group of a window, run for one message id.
template <typename F>
struct event_list {
  unsigned m_nMessage = 0;
  std::vector<std::function<F>*> m_vecListeners;
  std::function<F> m_fnOwn;
  explicit event_list(unsigned nMessage) : m_nMessage(nMessage) {}
};

struct window_event_lists {
  event_list<void()> m_oClose{WM_CLOSE};
  event_list<void(u16, u16, window*)> m_oCommand{WM_COMMAND};
  event_list<void(u16, u16)> m_oMove{WM_MOVE};
  event_list<void(u32, u16, u16)> m_oSize{WM_SIZE};
  event_list<void(u16, u16)> m_oMoveUnused{WM_MOVE};
};

// The parameters recreate and createAt re-use.
struct creation_block {
  window* m_poParent = nullptr;
  std::string m_strClassName;
  std::string m_strTitle;
  u32 m_nExStyle = 0;
  u32 m_nStyle = 0;
  u64 m_nMenu = 0;
  i32 m_nX = CW_USEDEFAULT;
  i32 m_nY = CW_USEDEFAULT;
  i32 m_nWidth = CW_USEDEFAULT;
  i32 m_nHeight = CW_USEDEFAULT;
};

using handler_map = std::map<unsigned, t_handler_base*>;
using source_handler_map = std::map<window*, handler_map>;

class window : public window_base {
public:
  window();
  // Wraps an existing HWND: not counted, not entered in the window map.
  explicit window(HWND hWnd);
  ~window() override;
  window(const window&) = delete;
  window& operator=(const window&) = delete;

  // --- creation and state (slots 1-15)
  virtual bool attach(HWND hWnd);
  // Creates the window under parent (the null window for a top-level one);
  // false when CreateWindowExA fails, in which case no map holds the window.
  virtual bool create(window* poParent, const char* className, const char* title, u32 exStyle, u32 style,
                      u64 menu, int x, int y, int width, int height, bool docked = false);
  virtual bool createChild(window* poParent, const char* className, const char* title, u32 exStyle, u32 style,
                           u64 menu, int x, int y, int width, int height, bool docked = false);
  virtual bool createAt(window* poParent, int dx, int dy);
  virtual bool recreate();
  virtual bool isEnabled();
  virtual bool setEnabled(bool enable, bool children);
  virtual bool enable();
  virtual bool setChildrenEnabled(bool flag);
  virtual bool setLocked(char state, bool children);
  virtual bool disable();
  virtual bool setChildrenLocked(bool flag);
  virtual bool restoreChildren();
  virtual void reserved14() {}
  virtual void reserved15() {}

  // --- access (slots 16-22)
  virtual HWND getHWND() { return m_hWnd; }
  virtual std::pair<i32, i32> getPosition() { return {m_nX, m_nY}; }
  virtual std::string getTextString() { return readText(); }
  virtual const char* getText() { return readText(); }
  virtual const char* c_str() { return readText(); }
  // The caller releases the DC (ReleaseDC with getHWND()).
  virtual HDC getDC() { return GetDC(m_hWnd); }
  virtual window* getWindow() { return this; }

  // --- values and text (slots 23-46)
  virtual double setValue(double v);
  virtual float setValue(float v);
  virtual unsigned long long setValue(unsigned long long v);
  virtual long long setValue(long long v);
  virtual unsigned long setValue(unsigned long v);
  virtual long setValue(long v);
  virtual unsigned setValue(unsigned v);
  virtual int setValue(int v);
  virtual const std::string& assignText(std::string text);
  virtual const char* assignText(const char* text);
  virtual const char* assignWindowText(const char* text);
  virtual void syncText(const std::string& suffix);
  virtual const char* setText(const char* text);
  virtual void setWindowText(const char* text);
  virtual const std::string& setText(const std::string& text);
  virtual bool setWindowText(std::string& text);
  virtual void setText(int v);
  virtual void setText(unsigned v);
  virtual void setText(float v);
  virtual void setText(double v);
  virtual bool getTextInt(int& out);
  virtual bool setReadOnly(bool) { return false; }
  virtual bool isReadOnly() { return false; }
  virtual char* readText();

  // --- actions (slots 47-56)
  virtual bool destroy();
  virtual bool setWidth(int width);
  virtual bool setHeight(int height);
  virtual long long invokeIdHandler(unsigned id);
  virtual long long dispatchCommand(unsigned short id);
  virtual long long dispatchControlEvent(window* poSource, unsigned code);
  virtual long long dispatchWindowMessage(HWND hWnd, UINT message, window* poWindow, WPARAM wParam, LPARAM lParam);
  virtual long long dispatchNotify(unsigned code, unsigned id, HWND hwndFrom);
  virtual HWND* getHWNDAddress() { return &m_hWnd; }
  virtual LRESULT windowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  // --- hooks (slots 57-96)
  virtual LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) { return 0; }
  virtual LRESULT onControlEvent(unsigned code) { return 0; }
  virtual LRESULT onNotify(WPARAM wParam, NMHDR* nm) { return 0; }
  virtual LRESULT onCommand(unsigned code, unsigned id, LPARAM lParam) { return defProc(); }
  virtual LRESULT onHotKey(unsigned id, unsigned modifiers, unsigned key) { return 0; }
  virtual LRESULT onSysClose() { return 0; }
  virtual LRESULT onMove(int x, int y) { return defProc(); }
  virtual LRESULT reserved64() { return defProc(); }
  virtual LRESULT onSize(unsigned type, int width, int height) { return defProc(); }
  virtual LRESULT onSizing(unsigned edge, RECT* rect) { return defProc(); }
  virtual LRESULT reserved67() { return 0; }
  virtual LRESULT reserved68() { return defProc(); }
  virtual LRESULT onCtlColorStatic(HDC hdc, HWND hWnd) { return defProc(); }
  virtual LRESULT onCtlColorEdit(HDC hdc, HWND hWnd) { return defProc(); }
  virtual LRESULT processDrawItem(unsigned id, DRAWITEMSTRUCT* item);
  virtual LRESULT onDrawItem(DRAWITEMSTRUCT* item) { return defProc(); }
  virtual bool onEnterIdle() { return true; }
  virtual bool onCreated() { return true; }
  virtual bool callDefaultProc() { return defProc() != 0; }
  virtual void onPaint() {}
  virtual bool onCreateMenu() { return true; }
  virtual bool onInitHandlers() { return true; }
  virtual bool onClose() { return true; }
  virtual void reserved80() {}
  virtual void onNotifyFrom(window* poSource, NMHDR* nm) {}
  virtual void exitWithError();
  virtual LRESULT onNcCalcSize(bool calcRects, LPARAM lParam) { return defProc(); }
  virtual LRESULT onLButtonDblClk(unsigned keys, int x, int y) { return 0; }
  virtual LRESULT onKeyUp(unsigned key, unsigned flags) { return 0; }
  virtual LRESULT onKeyDown(unsigned key, unsigned flags) { return defProc(); }
  virtual LRESULT onMouseWheel(int delta, unsigned keys, int x, int y) { return defProc(); }
  virtual LRESULT onMouseMove(unsigned keys, int x, int y) { return defProc(); }
  virtual LRESULT onLButtonDown(unsigned keys, int x, int y) { return 0; }
  virtual LRESULT onLButtonUp(unsigned keys, int x, int y) { return 0; }
  virtual LRESULT onRButtonDown(unsigned keys, int x, int y) { return defProc(); }
  virtual LRESULT onRButtonUp(unsigned keys, int x, int y) { return defProc(); }
  virtual LRESULT onMButtonDown(unsigned keys, int x, int y) { return defProc(); }
  virtual LRESULT onMButtonUp(unsigned keys, int x, int y) { return defProc(); }
  virtual LRESULT onExitSizeMove() { return 0; }
  virtual void onDropFiles() {}

  // --- default processing (slots 97-117)
  virtual LRESULT processSysCommand(WPARAM command);
  virtual LRESULT onSysCommand(WPARAM command, int x, int y) { return defProc(); }
  virtual LRESULT forwardCtlColor(HDC hdc, HWND hWnd);
  virtual LRESULT processHotKey(unsigned id, unsigned modifiers, unsigned key) { return dispatchCommand(static_cast<unsigned short>(id)); }
  virtual LRESULT processDropFiles(HDROP drop);
  virtual LRESULT reserved102() { return defProc(); }
  virtual LRESULT onNcActivate(bool active, LPARAM lParam) { return defProc(); }
  virtual LRESULT onActivate(unsigned state, unsigned minimized, LPARAM lParam) { return defProc(); }
  virtual LRESULT processNotify(NMHDR* nm) { return defProc(); }
  virtual LRESULT reserved106() { return defProc(); }
  virtual LRESULT processCommand(unsigned code, unsigned id, LPARAM lParam);
  virtual LRESULT processMove(int x, int y) { return defProc(); }
  virtual LRESULT updateScrollBars(int width, int height);
  virtual LRESULT processSize(unsigned type, int width, int height) { return defProc(); }
  virtual LRESULT processSizing(unsigned edge, RECT* rect) { return 1; }
  virtual LRESULT processClose();
  virtual LRESULT reserved113() { return defProc(); }
  virtual LRESULT processPaint() { return defProc(); }
  virtual LRESULT reserved115() { return defProc(); }
  virtual LRESULT setBigIcon(HICON icon) { return SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)); }
  virtual LRESULT setSmallIcon(HICON icon) { return SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)); }

  // Default processing of the message being handled: DefWindowProcA on it.
  // Dialogs answer 0 instead, since the dialog manager processes what their
  // procedure leaves unhandled.
  virtual LRESULT defaultProcessing(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT defProc() { return defaultProcessing(m_oMessage.m_hWnd, m_oMessage.m_nMessage, m_oMessage.m_wParam, m_oMessage.m_lParam); }

  // --- non-virtual operations
  bool attachToDialog(dialog_box* poDialog, unsigned id);
  RECT updateRect();
  RECT getRect() { return updateRect(); }
  bool moveRelative();
  bool setSize(int width, int height);
  SIZE getTextExtent(const char* text);
  // Appends the window to m_vecChildren unless it is there already: a window
  // made again (a dialog opened a second time) must not be listed twice, or
  // the children's saved states would be overwritten on the second pass.
  void addChild(window* poChild);
  LRESULT runEventLists(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Handler registration (bodies below).
  template <typename C>
  static void addCommandHandler(unsigned id, C* poObject, typename t_handler<C>::member_t pfn, const message_filter& f);
  template <typename C>
  static void addCommandHandler(unsigned id, C* poObject, typename t_handler<C>::member_t pfn) {
    addCommandHandler<C>(id, poObject, pfn, message_filter());
  }
  template <typename C>
  static void addWindowMessageHandler(window* poSource, unsigned message, C* poObject, typename t_handler<C>::member_t pfn);
  template <typename C>
  static void addNotifyHandler(window* poSource, unsigned code, C* poObject, typename t_handler<C>::member_t pfn,
                               const message_filter& f = message_filter());
  template <typename C>
  static void addControlEventHandler(window* poSource, unsigned code, C* poObject, typename t_handler<C>::member_t pfn,
                                     const message_filter& f = message_filter());

  // Stores a record under key; the record it replaces is freed (retired).
  static void storeHandler(handler_map& m, unsigned key, t_handler_base* poRecord);
  // Frees a handler record that no map holds any more. While a handler runs,
  // the record it was called through (or one of its callers') may be the one
  // replaced or dropped, so records retired during a dispatch are freed only
  // once the outermost dispatch has returned.
  static void retireHandler(t_handler_base* poRecord);
  class handler_call_scope {
  public:
    handler_call_scope();
    ~handler_call_scope();
    handler_call_scope(const handler_call_scope&) = delete;
    handler_call_scope& operator=(const handler_call_scope&) = delete;
  };
  // The toolkit window of an HWND, or null.
  static window* findWindow(HWND hWnd);

  // Process-wide registries, built on first use so that no static object
  // depends on the order in which files are initialised; never destroyed.
  static std::map<HWND, window*>& sm_oWindowMap();
  static handler_map& sm_oCommandHandlers();
  static source_handler_map& sm_oNotifyHandlers();
  static source_handler_map& sm_oControlEventHandlers();
  static std::map<unsigned, std::pair<window*, bool>>& sm_oTopLevelWindows();
  static window* sm_poCreating;
  static window* sm_poMainWindow;
  static i32 sm_nWindowCount;

  // --- fields
  window_message m_oMessage;
  std::string m_strText;
  HWND m_hWnd = nullptr;
  i32 m_nScrollX = 0;
  i32 m_nScrollY = 0;
  std::vector<dialog_item_entry> m_vecDialogItems;
  std::unique_ptr<char[]> m_pTextBuffer;
  bool m_bLocked = false;
  bool m_bWasDisabled = false;
  u32 m_nDroppedFileCount = 0;
  std::string m_strDroppedFile;
  window_event_lists m_oEventLists;
  window_class m_oClass;
  u32 m_nShowCmd = SW_SHOW;
  bool m_bSavedEnabled = false;
  creation_block m_oCreation;
  bool m_bCreated = false;
  std::map<unsigned, long long (base::*)()> m_oIdHandlers;
  std::string m_strCaption;
  int m_nValueInt = 0;
  unsigned m_nValueUnsigned = 0;
  long m_nValueLong = 0;
  unsigned long m_nValueULong = 0;
  long long m_nValueLongLong = 0;
  unsigned long long m_nValueULongLong = 0;
  float m_fValueFloat = 0;
  double m_fValueDouble = 0;
  u32 m_nTextLength = 0;
  window* m_poParent = nullptr;
  HFONT m_hFont = nullptr;
  font m_oFont;
  std::vector<window*> m_vecDockedChildren;
  i32 m_nX = 0;
  i32 m_nY = 0;
  i32 m_nWidth = 650;
  i32 m_nHeight = 650;
  SIZE m_oTextExtent{};
  i32 m_oDockRect[4] = {0, 0, 0, 0};
  bool m_bDocked = false;
  RECT m_oClientRect{};
  RECT m_oRect{};
  std::map<HWND, window*> m_oChildByHwnd;
  std::map<window*, handler_map> m_oMessageHandlers;
  window_message m_oNotifyMessage;
  window_message m_oSpareMessage;
  event_binding m_oCloseEvent;
  event_binding m_oNotifyEvent;
  event_binding m_oCloseMessage;
  event_binding m_oSysCommandMessage;
  event_binding m_oSizeMessage;
  event_binding m_oSysCloseEvent;
  event_binding m_oClosePairEvent;
  event_binding m_oClosePairMessage;
  u32 m_nThreadId = 0;
  HANDLE m_hThread = nullptr;
  image_list m_oImageList;
  HBRUSH m_hBackBrush = nullptr;
  bool m_bCustomColors = false;
  bool m_bDefaultColors = true;
  COLORREF m_nTextColor = 0;
  COLORREF m_nBackColor = 0;
  window_properties m_oProperties;
  std::vector<window*> m_vecChildren;

  // Drops the window's HWND and those of its children from every map once
  // the system has destroyed them. A window that holds windows of its own
  // outside its children (the inner combo of an extended combo box) drops
  // theirs too.
  virtual void forgetHandles();

protected:
  void detachFromParent();

private:
  // Shared steps of create and createChild.
  void beginCreation(window* poParent, const char* title, int x, int y, int width, int height);
  void dockInto(window* poParent, int& x, int& y, int& width, int& height);
  void finishCreation(HWND h);
  void initCommon();
  LRESULT scroll(int bar, WPARAM wParam);
  void sizeScrollBars(int width, int height);
  void showWithNewText();
  // Caption and text of a number shown as the window's text.
  void setNumberText(std::string text);
  bool counted_ = false;
};

// Stands for "no parent": wraps the desktop window.
extern window g_oNullWindow;
extern HINSTANCE g_hInstance;
extern int g_nCmdShow;

// The registered window procedure of "DEFAULT_WINDOW_CLASS".
LRESULT CALLBACK windowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// --- registration bodies

template <typename C>
t_handler_base* event_binding::registerHandler(event_binding* poBinding, t_handler_base* poOut, t_handler<C>* poPrototype) {
  auto makeRecord = [&]() {
    t_handler<C>* p = new t_handler<C>(poPrototype->m_poObject, poPrototype->m_pfnMember);
    p->m_oFilter = poPrototype->m_oFilter;
    return p;
  };
  window* src = poBinding->m_poSource;
  switch (poBinding->m_nKind) {
  case EVENT_WINDOW_MESSAGE:
    if (src) {
      t_handler<C>* p = makeRecord();
      p->m_poSourceWindow = src;
      window::storeHandler(src->m_oMessageHandlers[src], poBinding->m_nCode, p);
    }
    break;
  case EVENT_NOTIFY:
  case EVENT_CONTROL: {
    t_handler<C>* p = makeRecord();
    p->m_oMessage.m_poSource = src;
    p->m_oMessage.m_nCode = poBinding->m_nCode;
    p->m_oMessage.m_oFilter = poPrototype->m_oFilter;
    auto& m = poBinding->m_nKind == EVENT_NOTIFY ? window::sm_oNotifyHandlers() : window::sm_oControlEventHandlers();
    window::storeHandler(m[src], poBinding->m_nCode, p);
    break;
  }
  case EVENT_COMMAND:
    window::storeHandler(window::sm_oCommandHandlers(), poBinding->m_nCode, makeRecord());
    break;
  default:
    break;
  }
  poPrototype->m_oMessage.m_oFilter = poPrototype->m_oFilter;
  if (poOut) *poOut = static_cast<const t_handler_base&>(*poPrototype);
  return poOut;
}

template <typename C>
t_handler<C>* event_binding::addHandler(event_binding* poBinding, C* poObject, typename t_handler<C>::member_t pfn,
                                        message_filter oFilter) {
  t_handler<C>* p = t_handler<C>::create(poObject, pfn, oFilter);
  registerHandler<C>(poBinding, nullptr, p);
  return p;
}

template <typename C>
void window::addCommandHandler(unsigned id, C* poObject, typename t_handler<C>::member_t pfn, const message_filter& f) {
  t_handler<C>* p = new t_handler<C>(poObject, pfn);
  p->m_oMessage.m_oFilter = f;
  storeHandler(sm_oCommandHandlers(), id, p);
}

template <typename C>
void window::addWindowMessageHandler(window* poSource, unsigned message, C* poObject, typename t_handler<C>::member_t pfn) {
  event_binding b(EVENT_WINDOW_MESSAGE, poSource, message);
  t_handler<C> proto(poObject, pfn);
  event_binding::registerHandler<C>(&b, nullptr, &proto);
}

template <typename C>
void window::addNotifyHandler(window* poSource, unsigned code, C* poObject, typename t_handler<C>::member_t pfn,
                              const message_filter& f) {
  event_binding b(EVENT_NOTIFY, poSource, code);
  t_handler<C> proto(poObject, pfn);
  proto.m_oFilter = f;
  event_binding::registerHandler<C>(&b, nullptr, &proto);
}

template <typename C>
void window::addControlEventHandler(window* poSource, unsigned code, C* poObject, typename t_handler<C>::member_t pfn,
                                    const message_filter& f) {
  event_binding b(EVENT_CONTROL, poSource, code);
  t_handler<C> proto(poObject, pfn);
  proto.m_oFilter = f;
  event_binding::registerHandler<C>(&b, nullptr, &proto);
}
