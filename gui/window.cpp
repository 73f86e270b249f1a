/*
 * Wraps Win32 windows. A process-wide map links each handle to its object so findWindow can map a
 * handle back, and parents keep child lists and their own handle maps. Handler records live in
 * global maps keyed by command id or by source window. A record replaced or dropped while any
 * handler_call_scope is open is parked, and it is deleted only when the outermost scope closes.
 * Creation runs beginCreation, CreateWindowExW, the map entries, the text, the virtual hooks and
 * the show, in that order. The destructor removes the object from every map so that no pointer to
 * it outlives it.
 */
#include "gui/window.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include "foundation/log_file.h"
#include "foundation/helpers.h"
#include "foundation/message_box.h"
#include "foundation/wide_path.h"
#include "gui/dialog_box.h"
#include "gui/menu.h"

bool g_bRenderLoop = false;
HINSTANCE g_hInstance = nullptr;
int g_nCmdShow = SW_SHOW;

window* window::sm_poCreating = nullptr;
window* window::sm_poMainWindow = nullptr;
i32 window::sm_nWindowCount = 0;

// Each registry is allocated on first use and never deleted, so it stays usable from destructors
// of global objects that run at exit in any order.
std::map<HWND, window*>& window::sm_oWindowMap() {
  static auto* p = new std::map<HWND, window*>();
  return *p;
}
handler_map& window::sm_oCommandHandlers() {
  static auto* p = new handler_map();
  return *p;
}
source_handler_map& window::sm_oNotifyHandlers() {
  static auto* p = new source_handler_map();
  return *p;
}
source_handler_map& window::sm_oControlEventHandlers() {
  static auto* p = new source_handler_map();
  return *p;
}
std::map<unsigned, std::pair<window*, bool>>& window::sm_oTopLevelWindows() {
  static auto* p = new std::map<unsigned, std::pair<window*, bool>>();
  return *p;
}

namespace {
// The null window: the desktop, under the text and caption "NULL_WINDOW",
// the caption applied as any window's (cleared when the desktop refuses it).
struct null_window_init {
  null_window_init(window& w) {
    w.m_hWnd = GetDesktopWindow();
    w.m_strCaption = "NULL_WINDOW";
    w.m_strText = "NULL_WINDOW";
    w.setWindowText(w.m_strCaption);
  }
};
}  // namespace

// Built through the handle constructor, so it is not counted in sm_nWindowCount; the init object
// defined right after it runs later in the same unit and fills in the desktop handle.
window g_oNullWindow(static_cast<HWND>(nullptr));
static null_window_init s_oNullWindowInit(g_oNullWindow);

namespace {
// The nesting depth of open handler_call_scope objects; retired records wait while it is above
// zero.
int s_nDispatchDepth = 0;

// Removes every entry whose value satisfies pred.
template <typename M, typename P>
void eraseValues(M& m, P pred) {
  // erase returns the next iterator, so removing during the walk stays valid.
  for (auto it = m.begin(); it != m.end();) {
    if (pred(it->second)) it = m.erase(it);
    else ++it;
  }
}

void appendOnce(std::vector<window*>& v, window* w) {
  if (std::find(v.begin(), v.end(), w) == v.end()) v.push_back(w);
}

void removeAll(std::vector<window*>& v, window* w) { v.erase(std::remove(v.begin(), v.end(), w), v.end()); }

std::vector<t_handler_base*>& retiredHandlers() {
  static auto* p = new std::vector<t_handler_base*>();
  return *p;
}
}  // namespace

window::handler_call_scope::handler_call_scope() { ++s_nDispatchDepth; }

// Only the outermost scope frees records. The list is swapped out first, so the shared list is
// empty and never walked while records are deleted.
window::handler_call_scope::~handler_call_scope() {
  if (--s_nDispatchDepth > 0) return;
  std::vector<t_handler_base*> done;
  done.swap(retiredHandlers());
  for (t_handler_base* p : done) delete p;
}

// A record may belong to a handler that is running, so inside a scope it is parked rather than
// deleted under its caller.
void window::retireHandler(t_handler_base* poRecord) {
  if (!poRecord) return;
  if (s_nDispatchDepth > 0) retiredHandlers().push_back(poRecord);
  else delete poRecord;
}

// Storing the same record again keeps it; a different record retires the old one, so a key holds
// one record at a time.
void window::storeHandler(handler_map& m, unsigned key, t_handler_base* poRecord) {
  auto it = m.find(key);
  if (it != m.end()) {
    if (it->second != poRecord) retireHandler(it->second);
    it->second = poRecord;
  } else {
    m[key] = poRecord;
  }
}

// A null handle and an unknown handle both give null.
window* window::findWindow(HWND hWnd) {
  if (!hWnd) return nullptr;
  auto& m = sm_oWindowMap();
  auto it = m.find(hWnd);
  return it == m.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- lifecycle

void window::initCommon() {
  m_oCloseEvent = event_binding(EVENT_CONTROL, this, SC_CLOSE);
  m_oNotifyEvent = event_binding(EVENT_NOTIFY, this, 0);
  m_oCloseMessage = event_binding(EVENT_WINDOW_MESSAGE, this, WM_CLOSE);
  m_oSysCommandMessage = event_binding(EVENT_WINDOW_MESSAGE, this, WM_SYSCOMMAND);
  m_oSizeMessage = event_binding(EVENT_WINDOW_MESSAGE, this, WM_SIZE);
  m_oSysCloseEvent = event_binding(EVENT_CONTROL, this, SC_CLOSE);
  m_oClosePairEvent = event_binding(EVENT_CONTROL, this, SC_CLOSE);
  m_oClosePairMessage = event_binding(EVENT_WINDOW_MESSAGE, this, WM_CLOSE);

  // Only the font description is set here: a character height of 10 logical units, Tahoma,
  // ClearType quality.
  LOGFONTA& lf = m_oFont.m_oLogFont;
  lf = LOGFONTA{};
  lf.lfHeight = -10;
  lf.lfOrientation = 9;
  lf.lfWeight = 300;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lf.lfPitchAndFamily = 1;
  lstrcpynA(lf.lfFaceName, "Tahoma", LF_FACESIZE);

  // Each property is a pair of get and set lambdas capturing this. The position getters recompute
  // the parent-relative rectangle on every read, and the size getters read the window rectangle
  // again each time.
  window_properties& p = m_oProperties;
  p.m_oEnabled.m_fnGet = [this] { return isEnabled(); };
  p.m_oEnabled.m_fnSet = [this](bool b) { setEnabled(b, true); };
  p.m_oDC.m_fnGet = [this] { return GetDC(m_hWnd); };
  p.m_oDC.m_fnSet = [](HDC) {};
  p.m_oX.m_fnGet = [this] { updateRect(); return m_nX; };
  p.m_oX.m_fnSet = [this](int v) { m_nX = v; moveRelative(); };
  p.m_oY.m_fnGet = [this] { updateRect(); return m_nY; };
  p.m_oY.m_fnSet = [this](int v) { m_nY = v; moveRelative(); };
  p.m_oWidth.m_fnGet = [this] { GetWindowRect(m_hWnd, &m_oRect); return static_cast<int>(m_oRect.right - m_oRect.left); };
  p.m_oWidth.m_fnSet = [this](int v) { setWidth(v); };
  p.m_oHeight.m_fnGet = [this] { GetWindowRect(m_hWnd, &m_oRect); return static_cast<int>(m_oRect.bottom - m_oRect.top); };
  p.m_oHeight.m_fnSet = [this](int v) { setHeight(v); };
  p.m_oText.m_fnGet = [this]() -> const char* { return readText(); };
  p.m_oText.m_fnSet = [this](const char* t) { setText(t); };
}

// Only default-constructed objects are counted; counted_ tells the destructor whether to take one
// off.
window::window() : counted_(true) {
  ++sm_nWindowCount;
  initCommon();
}

// Wrapping a handle neither counts the object nor enters it in any map.
window::window(HWND hWnd) : m_hWnd(hWnd) { initCommon(); }

window::~window() {
  if (counted_) --sm_nWindowCount;
  // No map may keep a pointer to this object once it is gone: a later object
  // at the same address would otherwise receive its messages and handlers.
  eraseValues(sm_oWindowMap(), [this](window* w) { return w == this; });
  // Handlers registered with this window as their source are retired, not deleted, because the
  // destructor may run inside one of them.
  for (auto* m : {&sm_oNotifyHandlers(), &sm_oControlEventHandlers()}) {
    auto it = m->find(this);
    if (it != m->end()) {
      for (auto& kv : it->second) retireHandler(kv.second);
      m->erase(it);
    }
  }
  for (auto& src : m_oMessageHandlers)
    for (auto& kv : src.second) retireHandler(kv.second);
  // The children live on: only a parent pointer that still names this object is cleared.
  detachFromParent();
  for (window* c : m_vecChildren)
    if (c && c->m_poParent == this) c->m_poParent = nullptr;
  for (window* c : m_vecDockedChildren)
    if (c && c->m_poParent == this) c->m_poParent = nullptr;
  // Top-level entries are kept per thread; any thread's entry naming this object is removed.
  eraseValues(sm_oTopLevelWindows(), [this](const std::pair<window*, bool>& e) { return e.first == this; });
  if (sm_poMainWindow == this) sm_poMainWindow = nullptr;
  if (sm_poCreating == this) sm_poCreating = nullptr;
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
}

// Null and self are refused and duplicates are kept out, so a child appears at most once.
void window::addChild(window* poChild) {
  if (!poChild || poChild == this) return;
  appendOnce(m_vecChildren, poChild);
}

// Drops every reference the parent holds to this object: both child lists and the parent's handle
// map.
void window::detachFromParent() {
  window* p = m_poParent;
  if (!p) return;
  removeAll(p->m_vecChildren, this);
  removeAll(p->m_vecDockedChildren, this);
  eraseValues(p->m_oChildByHwnd, [this](window* w) { return w == this; });
}

void window::forgetHandles() {
  // Child windows die with their parent; controls attached to dialog items
  // never reach our procedure, so their entries are dropped here too.
  for (window* c : m_vecChildren)
    if (c && c != this && c->m_hWnd && !IsWindow(c->m_hWnd)) c->forgetHandles();
  if (m_hWnd) {
    auto& map = sm_oWindowMap();
    auto it = map.find(m_hWnd);
    // The window-map entry is removed only if it still names this object, since another object may
    // have been attached to the same handle.
    if (it != map.end() && it->second == this) map.erase(it);
    m_oChildByHwnd.erase(m_hWnd);
    if (m_poParent) m_poParent->m_oChildByHwnd.erase(m_hWnd);
    // g_hMessageOwner must not keep a dead handle.
    if (g_hMessageOwner == m_hWnd) g_hMessageOwner = nullptr;
  }
  m_hWnd = nullptr;
  m_bCreated = false;
}

// The program's show command is meant for its top-level windows. A control
// shown with "maximized" or "minimized" would fill its parent or shrink to an
// icon, so child windows are only shown (or hidden, when the program is).
static int showCommandFor(HWND h) {
  // With the program started maximized, a top-level window gets SW_SHOWMAXIMIZED and a child gets
  // SW_SHOW; SW_HIDE reaches both unchanged.
  if (!(GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD)) return g_nCmdShow;
  switch (g_nCmdShow) {
  case SW_SHOWMINIMIZED:
  case SW_SHOWMAXIMIZED:
  case SW_MINIMIZE:
  case SW_SHOWMINNOACTIVE:
  case SW_FORCEMINIMIZE:
  case SW_RESTORE:
  case SW_SHOWDEFAULT:
    return SW_SHOW;
  default:
    return g_nCmdShow;
  }
}

bool window_class::registerClass() {
  // Registered once per process: a later call fails as a second registration
  // would, without loading the class's icon and asking the system again for
  // every window made (under Wine a dozen round trips to its server each).
  static std::atomic<bool> s_bRegistered{false};
  if (s_bRegistered) return false;
  // A Unicode class: its windows keep and show texts in any script.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = windowProcedure;
  wc.cbWndExtra = 8;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(g_hInstance, MAKEINTRESOURCEW(109));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system color index plus one is how a class names a system color brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
  wc.lpszClassName = L"DEFAULT_WINDOW_CLASS";
  const bool bRegistered = RegisterClassExW(&wc) != 0;
  // A class already registered elsewhere in the process also sets the flag. A failure for any
  // other reason leaves the flag clear, so the next call tries again.
  if (bRegistered || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) s_bRegistered = true;
  return bRegistered;
}

// sm_poCreating names this object while CreateWindowExW runs, and the callers clear it afterwards.
// The title is kept both as a string and as an owned C copy.
void window::beginCreation(window* poParent, const char* title, int x, int y, int width, int height) {
  m_nThreadId = GetCurrentThreadId();
  m_hThread = GetCurrentThread();
  m_oClass.registerClass();
  sm_poCreating = this;
  m_poParent = poParent;
  m_nX = x;
  m_nY = y;
  m_nWidth = width;
  m_nHeight = height;
  m_strText = title ? title : "";
  m_nTextLength = static_cast<u32>(m_strText.size());
  m_pTextBuffer.reset(new char[m_strText.size() + 1]);
  memcpy(m_pTextBuffer.get(), m_strText.c_str(), m_strText.size() + 1);
}

// A docked window keeps its rectangle relative to the parent's client area.
void window::dockInto(window* poParent, int& x, int& y, int& width, int& height) {
  RECT rc{};
  GetClientRect(poParent->m_hWnd, &rc);
  // The numbers are stored as given in m_oDockRect before the client rectangle offsets them.
  m_oDockRect[0] = x;
  m_oDockRect[1] = y;
  m_oDockRect[2] = width;
  m_oDockRect[3] = height;
  x += rc.left;
  y += rc.top;
  width += rc.right;
  height += rc.bottom;
}

// The window is shown with the adjusted command and then gets m_hFont, or the stock GUI font when
// none is set, with a redraw.
void window::finishCreation(HWND h) {
  ShowWindow(h, showCommandFor(h));
  m_oFont.m_poWindow = this;
  if (!m_hFont) m_hFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
}

bool window::create(window* poParent, const char* className, const char* title, u32 exStyle, u32 style, u64 menu,
                    int x, int y, int width, int height, bool docked) {
  // A null parent is replaced by g_oNullWindow, and its desktop handle becomes the parent handle
  // passed to CreateWindowExW.
  if (!poParent) poParent = &g_oNullWindow;
  const bool topLevel = poParent == g_oNullWindow.getWindow();
  beginCreation(poParent, title, x, y, width, height);
  if (docked) {
    appendOnce(poParent->m_vecDockedChildren, this);
    m_bDocked = true;
    dockInto(poParent, x, y, width, height);
  }
  // Each thread keeps one entry, the latest top-level window it began creating, even if that
  // creation then fails.
  if (topLevel) sm_oTopLevelWindows()[GetCurrentThreadId()] = {this, true};
  // The first window made under the null window is the main window, made or
  // not.
  if (topLevel && !sm_poMainWindow) sm_poMainWindow = this;
  HWND h = CreateWindowExW(exStyle, utf8ToWide(className ? className : "DEFAULT_WINDOW_CLASS").c_str(),
                           utf8ToWide(title ? title : "").c_str(), style, x, y, width, height, poParent->m_hWnd,
                           nullptr, g_hInstance, nullptr);
  // Cleared right after the call, whether the creation succeeded or failed.
  if (sm_poCreating == this) sm_poCreating = nullptr;
  // A failed creation leaves no trace in the maps (a null key would be
  // shared by every failed window).
  if (!h) {
    if (docked) {
      removeAll(poParent->m_vecDockedChildren, this);
      m_bDocked = false;
    }
    return false;
  }
  // The handle enters both maps before the text and the virtual hooks run, so the hooks can
  // already look the window up. addChild and the show come after the hooks.
  m_hWnd = h;
  if (sm_poMainWindow == this) g_hMessageOwner = h;  // loaders' error boxes belong to the main window
  m_oChildByHwnd[h] = this;
  sm_oWindowMap()[h] = this;
  setText(m_strText.c_str());
  m_bCreated = true;
  onCreateMenu();
  onInitHandlers();
  onCreated();
  poParent->addChild(this);
  poParent->m_oChildByHwnd[h] = this;
  finishCreation(h);
  return true;
}

// Unlike create, a null parent stays null, WS_CHILD is always added, onCreateMenu is not called
// and no top-level or main-window entry is made. The docked list is joined only after a successful
// creation.
bool window::createChild(window* poParent, const char* className, const char* title, u32 exStyle, u32 style, u64 menu,
                         int x, int y, int width, int height, bool docked) {
  beginCreation(poParent, title, x, y, width, height);
  if (docked && poParent) dockInto(poParent, x, y, width, height);
  HWND h = CreateWindowExW(exStyle, utf8ToWide(className ? className : "DEFAULT_WINDOW_CLASS").c_str(),
                           utf8ToWide(title ? title : "").c_str(), style | WS_CHILD, x, y, width, height,
                           poParent ? poParent->m_hWnd : nullptr, nullptr, g_hInstance, nullptr);
  if (sm_poCreating == this) sm_poCreating = nullptr;
  if (!h) return false;
  if (docked && poParent) {
    appendOnce(poParent->m_vecDockedChildren, this);
    m_bDocked = true;
  }
  m_hWnd = h;
  // Only the child map: a "DEFAULT_WINDOW_CLASS" child entered the window map
  // at its first message.
  m_oChildByHwnd[h] = this;
  setText(m_strText.c_str());
  m_bCreated = true;
  onInitHandlers();
  onCreated();
  if (poParent) {
    poParent->addChild(this);
    poParent->m_oChildByHwnd[h] = this;
  }
  finishCreation(h);
  return true;
}

// The creation block is only filled by callers that want these two; an
// empty block creates nothing.
bool window::createAt(window* poParent, int dx, int dy) {
  // With an empty class name nothing is created, and the result only tells whether a handle is
  // already held; otherwise the stored block is created offset by dx, dy.
  if (m_oCreation.m_strClassName.empty()) return m_hWnd != nullptr;
  const creation_block& c = m_oCreation;
  create(poParent, c.m_strClassName.c_str(), c.m_strTitle.c_str(), c.m_nExStyle, c.m_nStyle, c.m_nMenu, c.m_nX + dx,
         c.m_nY + dy, c.m_nWidth, c.m_nHeight, false);
  return m_hWnd != nullptr;
}

bool window::recreate() {
  // Same as createAt without an offset, using the parent stored in the block.
  if (m_oCreation.m_strClassName.empty()) return m_hWnd != nullptr;
  const creation_block& c = m_oCreation;
  create(c.m_poParent, c.m_strClassName.c_str(), c.m_strTitle.c_str(), c.m_nExStyle, c.m_nStyle, c.m_nMenu, c.m_nX,
         c.m_nY, c.m_nWidth, c.m_nHeight, false);
  return m_hWnd != nullptr;
}

// Maps the handle to this object, pulls its current text into the buffers and returns onCreated's
// answer; no parent list is touched.
bool window::attach(HWND hWnd) {
  m_hWnd = hWnd;
  if (hWnd) sm_oWindowMap()[hWnd] = this;
  readText();
  return onCreated();
}

bool window::attachToDialog(dialog_box* poDialog, unsigned id) {
  window* d = poDialog;
  m_poParent = d;
  // The control is found by id in the dialog. When it is missing, false comes back before any map
  // entry is made, but m_poParent is already set.
  m_hWnd = GetDlgItem(d ? d->m_hWnd : nullptr, static_cast<int>(id));
  if (!m_hWnd) return false;
  readText();
  sm_oWindowMap()[m_hWnd] = this;
  if (d) d->addChild(this);
  return true;
}

// ---------------------------------------------------------------- state

bool window::isEnabled() { return IsWindowEnabled(m_hWnd) != FALSE; }

bool window::setEnabled(bool enable, bool children) {
  // Returns EnableWindow's answer: true when the window was disabled before the call.
  const bool r = EnableWindow(m_hWnd, enable ? TRUE : FALSE) != FALSE;
  if (children) setChildrenEnabled(enable);
  return r;
}

bool window::enable() { return EnableWindow(m_hWnd, TRUE) != FALSE; }
bool window::disable() { return EnableWindow(m_hWnd, FALSE) != FALSE; }

// Each child remembers whether it was enabled before, so that restoreChildren
// brings back exactly the states the children had (EnableWindow answers
// whether the window was disabled, the opposite of what is remembered).
bool window::setChildrenEnabled(bool flag) {
  bool last = false;
  for (window* c : m_vecChildren) {
    if (!c || c == this) continue;
    const bool wasEnabled = c->isEnabled();
    // Recursive: passing true for children makes the change reach every level below.
    last = c->setEnabled(flag, true);
    c->m_bSavedEnabled = wasEnabled;
  }
  return last;
}

bool window::setLocked(char state, bool children) {
  // State 0 unlocks and enables, and 1 disables and locks. Any other value leaves this window
  // alone and locks or unlocks only its children, according to the children flag.
  if (state == 0) {
    m_bLocked = false;
    setEnabled(true, children);
  } else if (state == 1) {
    // The children's states from before the lock are what restoreChildren
    // brings back, not the disabled states the lock itself produced.
    std::vector<std::pair<window*, bool>> before;
    for (window* c : m_vecChildren)
      if (c && c != this) before.emplace_back(c, c->isEnabled());
    m_bLocked = false;
    // EnableWindow's answer records whether this window was already disabled before the lock.
    m_bWasDisabled = setEnabled(false, children);
    m_bLocked = true;
    setChildrenLocked(children);
    for (auto& b : before) b.first->m_bSavedEnabled = b.second;
    return m_bLocked;
  }
  setChildrenLocked(children);
  return m_bLocked;
}

bool window::setChildrenLocked(bool flag) {
  // Returns whether the last child visited was enabled before; an empty child list gives false.
  bool last = false;
  for (window* c : m_vecChildren) {
    if (!c || c == this) continue;
    const bool wasEnabled = c->isEnabled();
    c->setLocked(flag ? 1 : 0, false);
    c->m_bSavedEnabled = wasEnabled;
    last = wasEnabled;
  }
  return last;
}

bool window::restoreChildren() {
  // Each child gets its remembered state back, and setEnabled with children true also re-enables
  // or disables all of that child's descendants.
  for (window* c : m_vecChildren)
    if (c && c != this) c->setEnabled(c->m_bSavedEnabled, true);
  return true;
}

// ---------------------------------------------------------------- text

static std::string formatReal(double v) {
  // Formats with six decimals, so 2.5 becomes "2.500000"; output longer than the 64-byte buffer is
  // truncated.
  char b[64];
  snprintf(b, sizeof(b), "%f", v);
  return b;
}

// Each setValue overload stores the value in its own typed member and then shows its text; the
// float overload is widened to double for formatting.
double window::setValue(double v) {
  m_fValueDouble = v;
  setText(formatReal(v));
  return m_fValueDouble;
}
float window::setValue(float v) {
  m_fValueFloat = v;
  setText(formatReal(v));
  return m_fValueFloat;
}
unsigned long long window::setValue(unsigned long long v) {
  m_nValueULongLong = v;
  setText(std::to_string(v));
  return v;
}
long long window::setValue(long long v) {
  m_nValueLongLong = v;
  setText(std::to_string(v));
  return v;
}
unsigned long window::setValue(unsigned long v) {
  m_nValueULong = v;
  setText(std::to_string(v));
  return v;
}
long window::setValue(long v) {
  m_nValueLong = v;
  setText(std::to_string(v));
  return v;
}
unsigned window::setValue(unsigned v) {
  m_nValueUnsigned = v;
  setText(std::to_string(v));
  return v;
}
int window::setValue(int v) {
  m_nValueInt = v;
  setText(std::to_string(v));
  return v;
}

const std::string& window::assignText(std::string text) {
  // A std::string lvalue binds to the setWindowText(std::string&) overload, which sets the caption
  // and the control's text.
  setWindowText(text);
  return m_strText;
}

const char* window::assignText(const char* text) { return setText(text); }

const char* window::assignWindowText(const char* text) {
  setWindowText(text);
  // An empty string stands in when no C buffer has been made yet.
  return m_pTextBuffer ? m_pTextBuffer.get() : "";
}

void window::syncText(const std::string& suffix) {
  // The suffix is appended to the control's current text; when that text is empty, nothing changes
  // at all.
  const std::string t = getWindowTextUtf8(m_hWnd);
  if (t.empty()) return;
  std::string s = t + suffix;
  setWindowText(s);
}

// A window whose text was just set is repainted and shown.
void window::showWithNewText() {
  // UpdateWindow paints any pending areas at once, before the show command.
  UpdateWindow(m_hWnd);
  m_nShowCmd = SW_SHOW;
  ShowWindow(m_hWnd, SW_SHOW);
}

const char* window::setText(const char* text) {
  // Caption and text become equal, and a null text counts as empty; the std::string& overload then
  // writes it to the control.
  m_strCaption = text ? text : "";
  m_strText = m_strCaption;
  setWindowText(m_strCaption);
  return m_strCaption.c_str();
}

void window::setWindowText(const char* text) {
  // Sets m_strText but not the caption.
  m_strText = text ? text : "";
  setWindowTextUtf8(m_hWnd, m_strText);
  showWithNewText();
}

const std::string& window::setText(const std::string& text) {
  m_strCaption = text;
  m_strText = text;
  // Sets the text and shows the window whether or not setting the text succeeded.
  setWindowTextUtf8(m_hWnd, text);
  showWithNewText();
  return m_strText;
}

// Only this form reports failure. On failure the caption is cleared, m_strText is left as it was,
// and the window is not shown again.
bool window::setWindowText(std::string& text) {
  m_strCaption = text;
  if (setWindowTextUtf8(m_hWnd, m_strCaption)) {
    showWithNewText();
    return true;
  }
  m_strCaption.clear();
  return false;
}

void window::setNumberText(std::string text) {
  // The caption is set first and copied into m_strText afterwards, so when the window refuses the
  // text both end up empty.
  m_strCaption = std::move(text);
  setWindowText(m_strCaption);
  m_strText = m_strCaption;
}
void window::setText(int v) { setNumberText(std::to_string(v)); }
void window::setText(unsigned v) { setNumberText(std::to_string(v)); }
void window::setText(float v) { setNumberText(formatReal(v)); }
void window::setText(double v) { setNumberText(formatReal(v)); }

// stoi parses base 10 after leading spaces and stops at the first non-digit, so "42px" gives 42.
// Text without leading digits, or a number out of int range, gives 0 and false.
bool window::getTextInt(int& out) {
  std::string s = readText();
  try {
    out = std::stoi(s, nullptr, 10);
    return true;
  } catch (...) {
    out = 0;
    return false;
  }
}

char* window::readText() {
  std::string t = getWindowTextUtf8(m_hWnd);
  // A text the program set comes back byte for byte while it is shown
  // unchanged, also one that is not UTF-8 (a model's text in a code page).
  for (const std::string* set : {&m_strText, &m_strCaption})
    if (*set != t && wideToUtf8(utf8ToWide(*set).c_str()) == t) {
      t = *set;
      break;
    }
  m_nTextLength = static_cast<u32>(t.size());
  // The buffer is rebuilt on every read, which frees any pointer handed out earlier.
  m_pTextBuffer.reset(new char[m_nTextLength + 1]);
  memcpy(m_pTextBuffer.get(), t.c_str(), t.size() + 1);
  m_strText = m_pTextBuffer.get();
  return m_pTextBuffer.get();
}

// ---------------------------------------------------------------- geometry

bool window::destroy() {
  HWND h = m_hWnd;
  const bool ok = DestroyWindow(h) != FALSE;
  // Controls of system classes never reach our procedure: drop them here.
  if (ok && h && m_hWnd == h && !IsWindow(h)) forgetHandles();
  return ok;
}

bool window::setWidth(int width) {
  // setSize passes SWP_NOMOVE, so only the two sizes take effect.
  getRect();
  return setSize(width, m_nHeight);
}

bool window::setHeight(int height) {
  getRect();
  return setSize(m_nWidth, height);
}

bool window::setSize(int width, int height) {
  return SetWindowPos(m_hWnd, nullptr, m_nX, m_nY, width, height, SWP_NOMOVE | SWP_NOOWNERZORDER) != FALSE;
}

// Converts the screen rectangle to the parent's client coordinates when the parent has a handle.
// For example, a window at screen 300,200 in a parent whose client origin is at screen 100,50 gets
// m_nX 200 and m_nY 150.
RECT window::updateRect() {
  GetWindowRect(m_hWnd, &m_oRect);
  if (m_poParent && m_poParent->m_hWnd) MapWindowPoints(nullptr, m_poParent->m_hWnd, reinterpret_cast<POINT*>(&m_oRect), 2);
  m_nX = m_oRect.left;
  m_nY = m_oRect.top;
  m_nWidth = m_oRect.right - m_oRect.left;
  m_nHeight = m_oRect.bottom - m_oRect.top;
  return m_oRect;
}

bool window::moveRelative() {
  // The parent's cached position is subtracted from this window's cached one; SWP_NOZORDER makes
  // the HWND_NOTOPMOST argument ignored.
  int x = m_nX, y = m_nY;
  if (m_poParent) {
    x -= m_poParent->m_nX;
    y -= m_poParent->m_nY;
  }
  return SetWindowPos(m_hWnd, HWND_NOTOPMOST, x, y, m_nWidth, m_nHeight, SWP_NOZORDER) != FALSE;
}

SIZE window::getTextExtent(const char* text) {
  SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
  m_oFont.create(10, 0, 0, 500, DEFAULT_QUALITY);
  HDC dc = GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, m_oFont.m_hFont);
  const std::wstring wide = utf8ToWide(text ? text : "");
  const int len = static_cast<int>(wide.size());
  GetTextExtentPoint32W(dc, wide.c_str(), len, &m_oTextExtent);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The height comes from the measured extent, but the width is replaced by one less than the
  // average character width per UTF-16 unit, so 5 units at an average of 7 give 30.
  m_oTextExtent.cx = len * (tm.tmAveCharWidth - 1);
  SelectObject(dc, old);
  ReleaseDC(m_hWnd, dc);
  return m_oTextExtent;
}

LRESULT window::updateScrollBars(int width, int height) {
  LONG right = 0, bottom = 0;
  // Only enables scroll bars, never disables them, and compares the children's client sizes, not
  // their positions; a child 500 wide with a width of 400 enables the horizontal bar.
  for (window* c : m_vecChildren) {
    if (!c || c == this) continue;
    RECT rc{};
    GetClientRect(c->m_hWnd, &rc);
    right = std::max(right, rc.right);
    bottom = std::max(bottom, rc.bottom);
  }
  if (right >= width) EnableScrollBar(m_hWnd, SB_HORZ, ESB_ENABLE_BOTH);
  if (bottom >= height) EnableScrollBar(m_hWnd, SB_VERT, ESB_ENABLE_BOTH);
  return 0;
}

// ---------------------------------------------------------------- misc slots

long long window::invokeIdHandler(unsigned id) {
  // Calls the member stored for the id; an unknown id or a null entry does nothing, and the result
  // is always 0.
  auto it = m_oIdHandlers.find(id);
  if (it != m_oIdHandlers.end() && it->second) (this->*(it->second))();
  return 0;
}

void window::exitWithError() {
  std::string text = "An error has  occurred:\n\n" + getLastError() + "\nExiting....";
  messageBoxUtf8(m_hWnd, text, "Error!", MB_ICONERROR);
  // Posts quit code 1 after the box is dismissed; the message loop ends when it reaches WM_QUIT.
  PostQuitMessage(1);
}

LRESULT window::processSysCommand(WPARAM command) {
  // SC_CLOSE closes through processClose and then onSysClose, and any other command gets default
  // processing. Either way, the control-event handlers for this window receive the command
  // afterwards.
  LRESULT r;
  if (command == SC_CLOSE) {
    r = processClose();
    onSysClose();
  } else {
    r = defProc();
  }
  dispatchControlEvent(this, static_cast<unsigned>(command));
  return r;
}

LRESULT window::forwardCtlColor(HDC hdc, HWND hWnd) {
  // A color request from a known window goes to that window's own handler; an unknown handle gets
  // default processing.
  if (window* w = findWindow(hWnd)) return w->onCtlColorEdit(hdc, hWnd);
  return defProc();
}

LRESULT window::processClose() {
  // onClose runs before the window is destroyed; only the main window's close ends the message
  // loop, with exit code 4.
  onClose();
  destroy();
  if (sm_poMainWindow == this) PostQuitMessage(4);
  return 1;
}

LRESULT window::defaultProcessing(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Unicode default processing, matching the Unicode class the windows are registered with.
  return DefWindowProcW(hWnd, message, wParam, lParam);
}
