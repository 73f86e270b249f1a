#pragma once
// A tree control of the program (the 3D view's variant tree), read and
// clicked from the driver's process: its items' texts and check boxes go
// through memory lent in the program.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

namespace driver {

class remote_tree {
public:
  explicit remote_tree(HWND tree);
  ~remote_tree();
  remote_tree(const remote_tree&) = delete;
  remote_tree& operator=(const remote_tree&) = delete;
  bool ok() const { return m_pMemory != nullptr; }

  struct item {
    HTREEITEM handle;
    std::string text;
    UINT box;  // 0 none, 1 clear, 2 ticked
  };
  // Every item, depth first.
  std::vector<item> items();
  std::vector<item> itemsWithText(const std::string& text);
  UINT boxOf(HTREEITEM h) { return read(h).box; }
  // Clicks the item's check box with the mouse, as a user does.
  bool clickBox(HTREEITEM h);

private:
  HTREEITEM next(HTREEITEM h, UINT how);
  bool put(const void* p, size_t n);
  bool get(void* p, size_t n);
  item read(HTREEITEM h);
  static bool click(POINT pt);
  HWND m_hTree;
  HANDLE m_hProcess = nullptr;
  void* m_pMemory = nullptr;
};

}  // namespace driver
