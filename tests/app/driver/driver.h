#pragma once
// Drives vandrake.exe as a user would: starts it in a prepared folder (the
// program keeps config.cfg and log.txt beside itself), finds its windows by
// their texts, chooses menu items, presses keys, fills the file dialogs,
// reads and answers message boxes, and keeps a screenshot of every step.
// Paths and texts are UTF-8, as in the program: the driver reads and writes
// them through the UTF-16 calls, so any script works.
//
// Every wait polls a condition with a time limit; a session that is still
// running when it is destroyed is ended, so a failing test never leaves the
// program behind.
#include <windows.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "screen.h"

namespace driver {

// The limit of the driver's waits. Each wait polls its condition and ends as
// soon as it holds; the limit is for a machine busy with other work, where
// the program can take many times as long as on a quiet one.
constexpr DWORD kGenerousMs = 120000;

// Reads a whole file; "" when it cannot be read.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Deletes everything inside the folder (given with its trailing "\").
void clearFolder(const std::string& folder);
// Creates the folder and its parents.
bool makeFolders(const std::string& path);

// Pixels read from the screen, as the user sees them.
struct picture {
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::vector<unsigned char> m_vecRgb;  // rows from the top, 3 bytes a pixel
  // The colour at (x, y) as 0xRRGGBB; 0 outside the picture.
  unsigned long at(int x, int y) const;
  // Pixels of the rectangle [x0, x1) x [y0, y1) whose colour differs from
  // colour by more than tolerance in some channel.
  int countDiffering(int x0, int y0, int x1, int y1, unsigned long colour, int tolerance) const;
  // Pixels of the rectangle within tolerance of colour in every channel.
  int countNear(int x0, int y0, int x1, int y1, unsigned long colour, int tolerance) const;
};

// A message box or dialog shown by the program.
struct box {
  HWND m_hWnd = nullptr;
  std::string m_strTitle;
  std::string m_strText;  // the texts of its static controls, one per line
  explicit operator bool() const { return m_hWnd != nullptr; }
};

class session {
public:
  // name: the test's name; the program runs in <work>/<name>/ and the
  // screenshots go to <output>/<name>/.
  // fresh: start without the configuration and log of an earlier run.
  session(const std::string& workRoot, const std::string& outputRoot, const std::string& name, bool fresh = true);
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // The program's folder (Windows path, ending in "\").
  const std::string& folder() const { return m_strFolder; }
  std::string path(const std::string& fileName) const { return m_strFolder + fileName; }
  // Writes config.cfg beside the program (before start).
  void writeConfig(const std::string& text);
  // Copies the program in and starts it with the raw command-line tail.
  bool start(const std::string& exePath, const std::string& arguments = std::string());
  // Waits for the main window (its menu bar up and visible).
  HWND waitMainWindow(DWORD timeoutMs = kGenerousMs);
  HWND mainWindow() const { return m_hMain; }
  std::string title() const;
  // The text of any window of the program (asked of the window itself).
  static std::string text(HWND h);
  bool running() const;

  // A visible top-level window of the program whose title equals title
  // ("" for any dialog), other than the main window.
  box waitBox(const std::string& title, DWORD timeoutMs = kGenerousMs);
  // Whether such a box appears within the time (no wait beyond it).
  box findBox(const std::string& title);
  // A visible top-level window of the program whose title starts with prefix.
  HWND waitTopWindow(const std::string& prefix, DWORD timeoutMs = kGenerousMs);
  // Presses a box's button by its id (IDOK, IDYES, IDNO...).
  void answer(const box& b, int id);
  // Waits until the box has gone.
  bool waitGone(HWND h, DWORD timeoutMs = kGenerousMs);

  // The menu items (the program's own objects: read from inside it by a
  // probe library the driver loads there).
  struct menu_entry {
    unsigned m_nId = 0;
    bool m_bEnabled = false;
    bool m_bChecked = false;
    std::string m_strPath;  // the popups above it, each followed by ">"
    std::string m_strText;  // as shown, accelerator text included
  };
  std::vector<menu_entry> menus();
  // Menu items by their text (without "&" and without the part after a tab).
  unsigned findMenuItem(const std::string& text);
  bool isMenuItemEnabled(const std::string& text);
  // Posts the item's command, as choosing it does.
  bool chooseMenu(const std::string& text);
  // Drops a file on the main window (WM_DROPFILES, as from the shell).
  bool dropFile(const std::string& path);
  // Brings the main window to the front and waits until the program has
  // made it its active window; false when it does not.
  bool bringMainWindowToFront();
  // Presses a key with Ctrl (and Shift) on the main window, once it is in
  // front; false when it does not come to the front.
  bool pressCtrlKey(char key, bool shift = false);
  // Presses a key with Alt (a menu's access key) on the main window, the same.
  bool pressAltKey(char key);
  // Presses and releases one key.
  bool pressKey(WORD vk);
  // Fills an open or save dialog titled title with path and accepts it.
  bool fillFileDialog(const std::string& title, const std::string& path, DWORD timeoutMs = kGenerousMs);
  // Finds a child control of the main window by class and text.
  HWND findControl(const std::string& className, const std::string& text) const;
  // The child controls of a class, in creation order.
  std::vector<HWND> controls(const std::string& className) const;
  // The same below another window.
  static std::vector<HWND> controlsIn(HWND parent, const std::string& className);
  // A combo box's items as the program shows them and the selected index
  // (-1 for none).
  std::vector<std::string> comboItems(HWND combo, int* selected = nullptr);
  // Chooses item index of a combo box as a user does: the selection changes
  // and the combo box's parent hears of it.
  void chooseComboItem(HWND combo, int index);
  // What the program holds, counted inside it (the system tells another
  // process 0): "handles", "gdi" (GDI objects) and by kind "dc", "region",
  // "bitmap", "brush", "font", "othergdi"; "private", "workingset" and
  // "heap" (bytes in the heaps' blocks). Empty when the probe cannot run.
  std::map<std::string, unsigned long long> usage();
  // The screen's pixels of a window (its whole rectangle).
  static picture capture(HWND h);
  // The same once they show what painted looks for: a window repaints what
  // a closed dialog uncovered, or what a new model changed, when its thread
  // gets to it, which on a busy machine can be long after. The last picture
  // read when they do not within the time.
  static picture captureWhen(HWND h, const std::function<bool(const picture&)>& painted,
                             DWORD timeoutMs = kGenerousMs);
  // The next frame the 3D view presents, whole whatever covers the view
  // (read inside the program as it is presented). False when none comes
  // within the time.
  bool viewFrame(screen_image& out, DWORD timeoutMs = kGenerousMs);
  // Clicks a button (BN_CLICKED to its parent).
  void clickButton(HWND button);
  // Types text into an edit box as the user does (the change reaches the
  // program as EN_CHANGE).
  void typeText(HWND edit, const std::string& text);

  // What the program shows and whether it answers, for a failure's message:
  // its top-level windows (title, class, visible, enabled), whether its
  // main window takes a message within a few seconds, and which of its
  // windows is active and which has the keyboard focus.
  std::string describe() const;
  // Waits until the program has taken every message sent so far.
  bool settle(DWORD timeoutMs = kGenerousMs);
  // Keeps a bitmap of the screen area of the program's windows.
  void screenshot(const std::string& step);

  // Closes the main window and waits for the exit code; -1 on time-out.
  long close(DWORD timeoutMs = kGenerousMs);
  long waitExit(DWORD timeoutMs = kGenerousMs);
  // The log beside the program.
  std::string log() const { return readFile(path("log.txt")); }
  std::string config() const { return readFile(path("config.cfg")); }

  // The program's top-level windows, the visible ones or all.
  std::vector<HWND> topWindows(bool visibleOnly = true) const;

private:
  std::string runProbe();
  // Runs a function of the probe inside the program with input in its buffer.
  // A probe that waits for the program waits at most waitMs.
  std::string runProbe(const char* function, const std::string& input, bool readOutput = false, DWORD waitMs = 0);
  // The same, answering what the function left in the buffer.
  std::string runProbeOutput(const char* function, const std::string& input) { return runProbe(function, input, true); }
  std::string m_strFolder;
  std::string m_strShots;
  int m_nShot = 0;
  PROCESS_INFORMATION m_oProcess{};
  HWND m_hMain = nullptr;
};

}  // namespace driver
