/*
 * Reads and clicks the items of a tree control that belongs to another process. Pointers passed
 * with the control's messages must be valid in that process, so the constructor commits one
 * 4096-byte page there. Every message that takes a structure (item, rectangle, hit test) gets that
 * page's address: put copies the structure in first, and get copies the answer back. items walks
 * the tree with TVM_GETNEXTITEM and reads each item through read; clickBox finds the check box
 * with the control's own hit test and clicks it with real mouse input.
 */
#include "remote_tree.h"
#include <cstring>

namespace driver {

remote_tree::remote_tree(HWND tree) : m_hTree(tree) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tree, &pid);
  m_hProcess =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION, FALSE, pid);
  // m_pMemory stays null when the process cannot be opened or the allocation fails, and ok()
  // reports exactly that.
  if (m_hProcess) m_pMemory = VirtualAllocEx(m_hProcess, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

remote_tree::~remote_tree() {
  // The page is freed before the handle is closed, because VirtualFreeEx needs the handle.
  if (m_pMemory) VirtualFreeEx(m_hProcess, m_pMemory, 0, MEM_RELEASE);
  if (m_hProcess) CloseHandle(m_hProcess);
}

std::vector<remote_tree::item> remote_tree::items() {
  std::vector<item> out;
  std::vector<HTREEITEM> stack;
  // Roots are inserted at the front, so the first root ends up at the back and is popped first:
  // roots A and B give the stack [B, A].
  for (HTREEITEM h = next(nullptr, TVGN_ROOT); h; h = next(h, TVGN_NEXT)) stack.insert(stack.begin(), h);
  while (!stack.empty()) {
    HTREEITEM h = stack.back();
    stack.pop_back();
    out.push_back(read(h));
    std::vector<HTREEITEM> children;
    for (HTREEITEM c = next(h, TVGN_CHILD); c; c = next(c, TVGN_NEXT)) children.push_back(c);
    // Children are pushed in reverse so the first child is popped next, which gives depth-first
    // pre-order: A, then A's subtree in order, then B.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

std::vector<remote_tree::item> remote_tree::itemsWithText(const std::string& text) {
  std::vector<item> out;
  for (const item& i : items())
    if (i.text == text) out.push_back(i);
  return out;
}

bool remote_tree::clickBox(HTREEITEM h) {
  // A user opens the item's parents first and scrolls it into sight.
  SendMessageA(m_hTree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(h));
  RECT rc{};
  // TVM_GETITEMRECT takes the item handle in the RECT's first bytes and overwrites them with the
  // rectangle. wParam TRUE asks for the text's rectangle only, so rc.left is where the text
  // starts.
  std::memcpy(&rc, &h, sizeof(h));
  if (!put(&rc, sizeof(rc)) || !SendMessageA(m_hTree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(m_pMemory)) ||
      !get(&rc, sizeof(rc)))
    return false;
  // The box lies left of the item's icon: found with the control's own hit test.
  const int y = (rc.top + rc.bottom) / 2;
  // Probes leftward one pixel at a time, one round trip through the page each. It returns false
  // when x passes 0 without a hit, for example when the item has no box.
  for (int x = rc.left - 1; x >= 0; --x) {
    TVHITTESTINFO hit{};
    hit.pt = {x, y};
    if (!put(&hit, sizeof(hit))) return false;
    SendMessageA(m_hTree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(m_pMemory));
    get(&hit, sizeof(hit));
    if (hit.hItem == h && (hit.flags & TVHT_ONITEMSTATEICON)) {
      POINT pt{x, y};
      ClientToScreen(m_hTree, &pt);
      return click(pt);
    }
  }
  return false;
}

HTREEITEM remote_tree::next(HTREEITEM h, UINT how) {
  // A null result means there is no item in that direction, and that ends the loops in items.
  return reinterpret_cast<HTREEITEM>(SendMessageA(m_hTree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(h)));
}

bool remote_tree::put(const void* p, size_t n) {
  return WriteProcessMemory(m_hProcess, m_pMemory, p, n, nullptr) != FALSE;
}

bool remote_tree::get(void* p, size_t n) { return ReadProcessMemory(m_hProcess, m_pMemory, p, n, nullptr) != FALSE; }

remote_tree::item remote_tree::read(HTREEITEM h) {
  item out{h, std::string(), 0};
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_STATE;
  it.hItem = h;
  it.stateMask = TVIS_STATEIMAGEMASK;
  // The text buffer starts 512 bytes in, past the TVITEMA written at the page's start; 512 + 1024
  // stays inside the page.
  it.pszText = static_cast<char*>(m_pMemory) + 512;
  it.cchTextMax = 1024;
  if (!put(&it, sizeof(it)) || !SendMessageA(m_hTree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(m_pMemory)) ||
      !get(&it, sizeof(it)))
    return out;
  char text[1024] = {};
  // One byte less than the buffer is read, so text keeps a terminating zero even if all 1024
  // remote bytes are used.
  ReadProcessMemory(m_hProcess, static_cast<char*>(m_pMemory) + 512, text, sizeof(text) - 1, nullptr);
  out.text = text;
  // The state image index sits in bits 12 to 15 of state: 0x2000 gives 2.
  out.box = (it.state & TVIS_STATEIMAGEMASK) >> 12;
  return out;
}

bool remote_tree::click(POINT pt) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3] = {};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    // Absolute coordinates span 0 to 65535 across the primary screen, and adding half the width
    // rounds. For w = 1024 and x = 512: (512·65536 + 512) / 1024 = 32768.
    i.mi.dx = static_cast<LONG>((pt.x * 65536 + w / 2) / w);
    i.mi.dy = static_cast<LONG>((pt.y * 65536 + h / 2) / h);
  }
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  // Move, press and release go in one batch, so other input cannot come between them. The result
  // is true only when all three are queued.
  return SendInput(3, in, sizeof(INPUT)) == 3;
}

}  // namespace driver
