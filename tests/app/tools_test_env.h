#pragma once
// Shared by the tool-dialog tests: a scratch folder with its own configuration,
// recorded error boxes, archive and animation fixtures, and a driver thread
// that works a modal dialog the way a user does (reading texts, clicking
// buttons) while the test's thread runs the dialog.
#include <windows.h>
#include <commctrl.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "gui/file_dialog.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "pack/pack_file.h"
#include "tests/formats/format_builders.h"
#include "tests/gui/gui_test_util.h"
#include "tests/pack/pack_builder.h"
#include "tests/support/test_util.h"

namespace toolstest {

// Error boxes shown while a test runs (text, caption).
inline std::mutex& boxLock() {
  static std::mutex m;
  return m;
}
inline std::vector<std::pair<std::string, std::string>>& boxes() {
  static std::vector<std::pair<std::string, std::string>> v;
  return v;
}
inline void recordBox(cstr_ref text, cstr_ref caption) {
  std::lock_guard<std::mutex> lock(boxLock());
  boxes().push_back({text, caption});
}
inline std::vector<std::pair<std::string, std::string>> shownBoxes() {
  std::lock_guard<std::mutex> lock(boxLock());
  return boxes();
}

// A 3-bone animation of the given skeleton (version 7, 3 frames).
inline std::string animBytes(const std::string& skeleton, const std::vector<std::string>& boneNames = {}) {
  vtest::anim_desc a = vtest::makeAnim(7);
  a.skeleton = skeleton;
  a.secondName.clear();
  for (size_t i = 0; i < boneNames.size() && i < a.bones.size(); ++i) a.bones[i].first = boneNames[i];
  const std::vector<u8> b = vtest::buildAnim(a);
  return std::string(b.begin(), b.end());
}

// An archive holding the humanoid01 skeleton, two animations made for it and
// one made for another skeleton.
inline packtest::archive animationArchive() {
  packtest::archive a;
  a.magic = "PFH4";
  a.entries = {{"animations\\skeletons\\humanoid01.anim", animBytes("humanoid01")},
               {"animations\\battle\\walk_01.anim", animBytes("humanoid01")},
               {"animations\\battle\\run_02.anim", animBytes("humanoid01")},
               {"animations\\battle\\dog_walk.anim", animBytes("dog01")},
               {"models\\knight.rigid_model_v2", "not read here"}};
  return a;
}

class tools_test : public gtest_gui::gui_test {
protected:
  void SetUp() override {
    gtest_gui::gui_test::SetUp();
    g_oConfig.load(m_oDir / "config.cfg");
    g_oConfig.removeKey("DATA_PATHS");
    g_oConfig.removeKey(FOLDER_BOX_TEXT_SAVED);
    {
      std::lock_guard<std::mutex> lock(boxLock());
      boxes().clear();
    }
    m_pfnOldHandler = setMessageHandler(recordBox);
  }
  void TearDown() override {
    setMessageHandler(m_pfnOldHandler);
    freeVirtualFileSystem();
    gtest_gui::gui_test::TearDown();
  }
  // Writes the archive into a new data folder (ending in "\") and returns it.
  std::string makeDataFolder(const std::string& name, const packtest::archive& a, const std::string& packName = "anims.pack") {
    const std::string folder = m_oDir / (name + "\\");
    vtest::makeDir(folder);
    vtest::writeFile(folder + packName, packtest::build(a));
    return folder;
  }

  vtest::temp_dir m_oDir{"tools"};
  message_handler m_pfnOldHandler = nullptr;
};

// Works a dialog from another thread. Every wait has a time limit; a driver
// that gives up closes the dialog so no test hangs, and says so
// (closedByDriver). join() follows the dialog's end: a dialog that ended
// before the driver saw it is no longer waited for.
class dialog_driver {
public:
  explicit dialog_driver(const char* caption) : m_strCaption(caption) {}
  ~dialog_driver() { join(); }

  void run(std::function<void(dialog_driver&)> script) {
    m_oThread = std::thread([this, script] {
      // A dialog is shown once its WM_INITDIALOG has run.
      const bool shown = waitFor([this] {
        if (m_bDialogEnded) return true;
        m_hDialog = FindWindowA(nullptr, m_strCaption.c_str());
        return m_hDialog && IsWindowVisible(m_hDialog);
      });
      if (shown && !m_bDialogEnded) script(*this);
      else m_strFailure = m_bDialogEnded ? "the dialog ended before it was seen" : "dialog did not open";
      // Whatever happened, the dialog ends: one that is still open after
      // its script is asked to close every few seconds.
      for (int i = 1; i <= 1200 && !m_bDialogEnded && m_hDialog && IsWindow(m_hDialog); ++i) {
        if (i % 100 == 0) {
          m_bClosedByDriver = true;
          PostMessageA(m_hDialog, WM_CLOSE, 0, 0);
        }
        Sleep(50);
      }
    });
  }
  // Once the dialog has ended (its create call has returned).
  void join() {
    m_bDialogEnded = true;
    if (m_oThread.joinable()) m_oThread.join();
  }
  // Whether the driver had to close the dialog after its script.
  bool closedByDriver() const { return m_bClosedByDriver; }

  // Dialogs answer at once on a quiet machine; the limit is for a machine
  // busy with other work, where everything can take many times as long.
  static constexpr DWORD kGenerousMs = 120000;
  static bool waitFor(const std::function<bool()>& pred, DWORD timeoutMs = kGenerousMs) {
    const DWORD start = GetTickCount();
    while (!pred()) {
      if (GetTickCount() - start > timeoutMs) return false;
      Sleep(20);
    }
    return true;
  }
  HWND item(int id) const { return GetDlgItem(m_hDialog, id); }
  // Texts are read in UTF-16 and given in UTF-8, as the program keeps them.
  std::string text(int id) const {
    wchar_t b[4096] = {};
    GetWindowTextW(item(id), b, 4096);
    return vtest::utf8(b);
  }
  void click(int id) const {
    PostMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(item(id)));
  }
  // Runs fn on the dialog's thread and waits for it.
  void onDialogThread(std::function<void()> fn) const {
    SendMessageA(m_hDialog, WM_APP + 90, 0, reinterpret_cast<LPARAM>(&fn));
  }
  bool waitText(int id, const std::function<bool(const std::string&)>& pred, DWORD timeoutMs = kGenerousMs) const {
    return waitFor([&] { return pred(text(id)); }, timeoutMs);
  }
  std::vector<std::string> listItems(int id) const {
    std::vector<std::string> out;
    const LRESULT n = SendMessageA(item(id), LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t b[1024] = {};
      if (SendMessageW(item(id), LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= 1024) continue;
      SendMessageW(item(id), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(b));
      out.push_back(vtest::utf8(b));
    }
    return out;
  }
  void fail(const std::string& why) {
    if (m_strFailure.empty()) m_strFailure = why;
  }

  std::string m_strCaption;
  HWND m_hDialog = nullptr;
  std::string m_strFailure;
  std::thread m_oThread;
  std::atomic<bool> m_bDialogEnded{false};
  std::atomic<bool> m_bClosedByDriver{false};
};

// Handles the driver's onDialogThread requests; call from onMessage.
inline void runDriverRequest(UINT message, LPARAM lParam) {
  if (message == WM_APP + 90 && lParam) (*reinterpret_cast<std::function<void()>*>(lParam))();
}

inline bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace toolstest
