// Loaded into vandrake.exe by the test driver: reads what another process
// cannot (the main window's menus are the program's own objects) and leaves
// a description in a buffer the driver allocated in the program.
#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>
#include <psapi.h>
#include <winternl.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <string>
#include "probe.h"
#include "render/back_buffer.h"

namespace {
// Texts go to the driver in UTF-8.
std::string utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  s.resize(strlen(s.c_str()));
  return s;
}

void describe(HMENU m, const std::string& path, std::string& out) {
  const int n = GetMenuItemCount(m);
  for (int i = 0; i < n; ++i) {
    wchar_t buf[512] = {};
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU | MIIM_STATE | MIIM_FTYPE;
    mi.dwTypeData = buf;
    mi.cch = 511;
    if (!GetMenuItemInfoW(m, static_cast<UINT>(i), TRUE, &mi)) continue;
    if (mi.fType & MFT_SEPARATOR) continue;
    std::string text = utf8(buf);
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    if (mi.hSubMenu) {
      describe(mi.hSubMenu, path + text + ">", out);
      continue;
    }
    const bool enabled = !(mi.fState & (MFS_DISABLED | MFS_GRAYED));
    const bool checked = (mi.fState & MFS_CHECKED) != 0;
    out += std::to_string(mi.wID) + "\x01" + (enabled ? "1" : "0") + (checked ? "c" : "") + "\x01" + path + "\x01" +
           text + "\n";
  }
}
}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI probeDescribeMenus(LPVOID param) {
  auto* req = static_cast<probe_request*>(param);
  if (!req) return 0;
  std::string out;
  if (HMENU m = GetMenu(req->m_hMain)) describe(m, std::string(), out);
  if (out.size() >= sizeof(req->m_szText)) out.resize(sizeof(req->m_szText) - 1);
  memcpy(req->m_szText, out.c_str(), out.size() + 1);
  return 1;
}

// Drops the file named in the buffer (UTF-8) on the main window, as the
// shell does: in UTF-16.
extern "C" __declspec(dllexport) DWORD WINAPI probeDropFile(LPVOID param) {
  auto* req = static_cast<probe_request*>(param);
  if (!req) return 0;
  req->m_szText[sizeof(req->m_szText) - 1] = 0;
  const int units = MultiByteToWideChar(CP_UTF8, 0, req->m_szText, -1, nullptr, 0);
  if (units <= 0) return 0;
  std::wstring name(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, req->m_szText, -1, &name[0], units);
  const size_t bytes = static_cast<size_t>(units) * sizeof(wchar_t);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + bytes + sizeof(wchar_t));
  if (!mem) return 0;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(mem));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), name.data(), bytes);
  GlobalUnlock(mem);
  if (!PostMessageA(req->m_hMain, WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0)) {
    GlobalFree(mem);
    return 0;
  }
  return 1;
}

// The items of the combo box whose handle is in the buffer, as the program
// shows them (an extended combo box keeps its texts itself), one a line after
// a first line holding the selected index.
extern "C" __declspec(dllexport) DWORD WINAPI probeComboItems(LPVOID param) {
  auto* req = static_cast<probe_request*>(param);
  if (!req) return 0;
  HWND combo = reinterpret_cast<HWND>(static_cast<INT_PTR>(_strtoi64(req->m_szText, nullptr, 10)));
  if (!IsWindow(combo)) return 0;
  char cls[64] = {};
  GetClassNameA(combo, cls, sizeof(cls));
  const bool extended = lstrcmpiA(cls, WC_COMBOBOXEXA) == 0;
  const LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  std::string out = std::to_string(static_cast<long long>(SendMessageA(combo, CB_GETCURSEL, 0, 0))) + "\n";
  for (LRESULT i = 0; i < n; ++i) {
    char buf[512] = {};
    if (extended) {
      COMBOBOXEXITEMA it{};
      it.mask = CBEIF_TEXT;
      it.iItem = i;
      it.pszText = buf;
      it.cchTextMax = sizeof(buf);
      SendMessageA(combo, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    } else if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < static_cast<LRESULT>(sizeof(buf))) {
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    }
    out += std::string(buf) + "\n";
  }
  if (out.size() >= sizeof(req->m_szText)) out.resize(sizeof(req->m_szText) - 1);
  memcpy(req->m_szText, out.c_str(), out.size() + 1);
  return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// ------------------------------------------------------------ the view's frame
// The picture the 3D view presents, read as it is presented: the swap
// chain's Present and Present1 are taken over (the system's swap chains share
// one function table, found through a swap chain of the probe's own), and the
// next frame after a request is copied before it goes to the screen. What
// other windows cover of the view is there too, and nothing is moved.
namespace {

typedef HRESULT(STDMETHODCALLTYPE* present_fn)(IDXGISwapChain*, UINT, UINT);
typedef HRESULT(STDMETHODCALLTYPE* present1_fn)(IDXGISwapChain1*, UINT, UINT, const DXGI_PRESENT_PARAMETERS*);
// Places in the swap chain's function table: IUnknown (3), IDXGIObject (4),
// IDXGIDeviceSubObject (1), then IDXGISwapChain's Present first; Present1 is
// the fifth of IDXGISwapChain1's own after IDXGISwapChain's ten.
constexpr size_t kPresentSlot = 8, kPresent1Slot = 22;

present_fn g_pfnPresent = nullptr;
present1_fn g_pfnPresent1 = nullptr;
std::atomic<bool> g_bWanted{false};
HANDLE g_hCaptured = nullptr;
CRITICAL_SECTION g_oFrameLock;
std::vector<uint32_t> g_vecFrame;  // 0xRRGGBB, top row first
unsigned g_nFrameWidth = 0, g_nFrameHeight = 0;

// Keeps the back buffer about to be presented in g_vecFrame.
void copyBackBuffer(IDXGISwapChain* chain) {
  std::vector<uint32_t> pixels;
  uint32_t width = 0, height = 0;
  if (!readBackBuffer(chain, pixels, width, height)) return;
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  EnterCriticalSection(&g_oFrameLock);
  g_vecFrame.swap(pixels);
  g_nFrameWidth = width;
  g_nFrameHeight = height;
  LeaveCriticalSection(&g_oFrameLock);
  SetEvent(g_hCaptured);
}

HRESULT STDMETHODCALLTYPE hookedPresent(IDXGISwapChain* chain, UINT interval, UINT flags) {
  if (g_bWanted.exchange(false)) copyBackBuffer(chain);
  return g_pfnPresent(chain, interval, flags);
}

HRESULT STDMETHODCALLTYPE hookedPresent1(IDXGISwapChain1* chain, UINT interval, UINT flags,
                                         const DXGI_PRESENT_PARAMETERS* params) {
  if (g_bWanted.exchange(false)) copyBackBuffer(chain);
  return g_pfnPresent1(chain, interval, flags, params);
}

void replaceSlot(void** table, size_t slot, void* with) {
  DWORD old = 0;
  VirtualProtect(&table[slot], sizeof(void*), PAGE_READWRITE, &old);
  table[slot] = with;
  VirtualProtect(&table[slot], sizeof(void*), old, &old);
  FlushInstructionCache(GetCurrentProcess(), &table[slot], sizeof(void*));
}

// Takes over Present and Present1 once, through a swap chain made for a
// hidden window of the probe's own.
bool hookPresent() {
  if (g_pfnPresent1) return true;
  HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  if (!window) return false;
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = 8;
  desc.BufferDesc.Height = 8;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  IDXGISwapChain* chain = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  const HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                   D3D11_SDK_VERSION, &desc, &chain, &device, nullptr, &context);
  bool ok = false;
  if (SUCCEEDED(hr) && chain) {
    void** table = *reinterpret_cast<void***>(chain);
    InitializeCriticalSection(&g_oFrameLock);
    g_hCaptured = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_pfnPresent = reinterpret_cast<present_fn>(table[kPresentSlot]);
    g_pfnPresent1 = reinterpret_cast<present1_fn>(table[kPresent1Slot]);
    replaceSlot(table, kPresentSlot, reinterpret_cast<void*>(&hookedPresent));
    replaceSlot(table, kPresent1Slot, reinterpret_cast<void*>(&hookedPresent1));
    ok = true;
  }
  if (chain) chain->Release();
  if (context) context->Release();
  if (device) device->Release();
  DestroyWindow(window);
  return ok;
}

}  // namespace

// The next frame the view presents, written to the file named in the buffer
// (UTF-8): width and height (32 bits each), then 0xRRGGBB a pixel, top row
// first. 0 when no frame came within the request's time.
extern "C" __declspec(dllexport) DWORD WINAPI probeViewFrame(LPVOID param) {
  auto* req = static_cast<probe_request*>(param);
  if (!req || !hookPresent()) return 0;
  req->m_szText[sizeof(req->m_szText) - 1] = 0;
  ResetEvent(g_hCaptured);
  g_bWanted = true;
  if (WaitForSingleObject(g_hCaptured, req->m_nWaitMs) != WAIT_OBJECT_0) {
    g_bWanted = false;
    return 0;
  }
  const int units = MultiByteToWideChar(CP_UTF8, 0, req->m_szText, -1, nullptr, 0);
  if (units <= 0) return 0;
  std::wstring name(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, req->m_szText, -1, &name[0], units);
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  EnterCriticalSection(&g_oFrameLock);
  const unsigned size[2] = {g_nFrameWidth, g_nFrameHeight};
  DWORD written = 0;
  BOOL ok = WriteFile(file, size, sizeof(size), &written, nullptr);
  ok = ok && WriteFile(file, g_vecFrame.data(), static_cast<DWORD>(g_vecFrame.size() * sizeof(unsigned)), &written,
                       nullptr);
  LeaveCriticalSection(&g_oFrameLock);
  CloseHandle(file);
  return ok ? 1 : 0;
}

// What the program holds, as the program itself sees it (the system gives
// another process no count of them): one line of "name value" pairs. Its
// handles, its GDI objects in all and by kind, and its memory.
extern "C" __declspec(dllexport) DWORD WINAPI probeUsage(LPVOID param) {
  auto* req = static_cast<probe_request*>(param);
  if (!req) return 0;
  std::string out;
  auto add = [&out](const char* name, unsigned long long v) {
    out += std::string(name) + " " + std::to_string(v) + "\n";
  };
  // Handles: the system's handle list, the entries of this process.
  typedef LONG(NTAPI * system_query_t)(ULONG, PVOID, ULONG, PULONG);
  auto systemQuery =
      reinterpret_cast<system_query_t>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation"));
  long handles = -1;
  std::map<int, unsigned long long> kinds;  // handles by the system's object type
  std::map<int, std::string> names;
  if (systemQuery) {
    struct entry {
      ULONG pid;
      UCHAR type, flags;
      USHORT handle;
      PVOID object;
      ACCESS_MASK access;
    };
    std::string buf(1 << 20, '\0');
    for (int tries = 0; tries < 6 && handles < 0; ++tries) {
      ULONG needed = 0;
      if (systemQuery(16 /* SystemHandleInformation */, &buf[0], static_cast<ULONG>(buf.size()), &needed) == 0) {
        const ULONG n = *reinterpret_cast<const ULONG*>(buf.data());
        const entry* e = reinterpret_cast<const entry*>(buf.data() + sizeof(void*));
        handles = 0;
        for (ULONG i = 0; i < n; ++i)
          if (e[i].pid == GetCurrentProcessId()) {
            ++handles;
            ++kinds[e[i].type];
            if (!names.count(e[i].type)) {
              typedef LONG(NTAPI * object_query_t)(HANDLE, ULONG, PVOID, ULONG, PULONG);
              auto q = reinterpret_cast<object_query_t>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject"));
              std::vector<char> info(4096);
              std::string name = "?";
              if (q && q(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(e[i].handle)), 2, info.data(), 4096, nullptr) == 0) {
                const UNICODE_STRING* u = reinterpret_cast<const UNICODE_STRING*>(info.data());
                name.clear();
                for (USHORT k = 0; k < u->Length / 2; ++k) name += static_cast<char>(u->Buffer[k]);
              }
              names[e[i].type] = name;
            }
          }
      } else {
        buf.resize(buf.size() * 2);
      }
    }
  }
  DWORD own = 0;
  GetProcessHandleCount(GetCurrentProcess(), &own);
  add("handles", handles >= 0 ? static_cast<unsigned long long>(handles) : own);
  for (const auto& [kind, count] : kinds) add(("handles_of_type_" + names[kind]).c_str(), count);
  // GDI objects: the process's GDI handle table, which its PEB points to;
  // an entry is 24 bytes with the object's kind in byte 14 (0: free).
  const unsigned char* table = nullptr;
  typedef LONG(NTAPI * process_query_t)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  auto processQuery =
      reinterpret_cast<process_query_t>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess"));
  PROCESS_BASIC_INFORMATION info{};
  if (processQuery && processQuery(GetCurrentProcess(), 0 /* ProcessBasicInformation */, &info, sizeof(info), nullptr) == 0 &&
      info.PebBaseAddress)
    table = *reinterpret_cast<const unsigned char* const*>(reinterpret_cast<const char*>(info.PebBaseAddress) + 0xF8);
  unsigned long long gdi = 0, dc = 0, region = 0, bitmap = 0, brush = 0, font = 0, other = 0;
  if (table) {
    for (size_t i = 0; i < 0x10000; ++i) {
      const unsigned char kind = table[i * 24 + 14];
      if (!kind) continue;
      ++gdi;
      switch (kind) {
        case 0x01: ++dc; break;
        case 0x04: ++region; break;
        case 0x05: ++bitmap; break;
        case 0x10: ++brush; break;
        case 0x0a: ++font; break;
        default: ++other; break;
      }
    }
  }
  add("gdi", gdi);
  add("dc", dc);
  add("region", region);
  add("bitmap", bitmap);
  add("brush", brush);
  add("font", font);
  add("othergdi", other);
  // The process's top-level windows, hidden ones included (the system's own
  // helper windows that a library makes for the program count too).
  unsigned long long windows = 0;
  EnumWindows(
      [](HWND hWnd, LPARAM p) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(hWnd, &pid);
        if (pid == GetCurrentProcessId()) ++*reinterpret_cast<unsigned long long*>(p);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  add("windows", windows);
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof(pmc);
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc))) {
    add("private", pmc.PrivateUsage);
    add("workingset", pmc.WorkingSetSize);
  }
  // The C heap of the program: the bytes its blocks hold.
  unsigned long long heap = 0;
  HANDLE heaps[64];
  const DWORD nHeaps = GetProcessHeaps(64, heaps);
  for (DWORD h = 0; h < nHeaps && h < 64; ++h) {
    PROCESS_HEAP_ENTRY e{};
    if (!HeapLock(heaps[h])) continue;
    while (HeapWalk(heaps[h], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) heap += e.cbData;
    HeapUnlock(heaps[h]);
  }
  add("heap", heap);
  if (out.size() >= sizeof(req->m_szText)) out.resize(sizeof(req->m_szText) - 1);
  memcpy(req->m_szText, out.c_str(), out.size() + 1);
  return 1;
}
