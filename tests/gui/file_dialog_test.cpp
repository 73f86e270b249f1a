// File and folder dialogs, driven from a helper thread that finds the dialog
// window of the test's thread and presses OK or Cancel.
#include <atomic>
#include <functional>
#include <vector>
#include <string>
#include <thread>
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/wide_path.h"
#include "gui/dialog_event_handler.h"
#include "gui/file_dialog.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/alloc_probe.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

using gtest_gui::findDialogOf;
using gtest_gui::gui_test;

namespace {

// Waits (generously) for the dialog, types a file name when one is given,
// and presses OK or Cancel. With watchAfter it then waits for the dialog to
// go and, for a while, answers every further box of the thread, counting them.
class dialog_driver {
public:
  dialog_driver(std::string fileName, bool ok, bool watchAfter = false, DWORD threadId = GetCurrentThreadId())
      : m_nThread(threadId) {
    m_oThread = std::thread([this, fileName, ok, watchAfter] {
      HWND dlg = waitForDialog(gtest_gui::kGenerousMs);
      if (!dlg) {
        // Whatever the thread shows instead, close it rather than hang.
        EnumThreadWindows(
            m_nThread,
            [](HWND h, LPARAM) -> BOOL {
              PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
              PostMessageA(h, WM_CLOSE, 0, 0);
              return TRUE;
            },
            0);
        return;
      }
      m_bFound = true;
      Sleep(200);
      wchar_t wideTitle[128] = {};
      GetWindowTextW(dlg, wideTitle, 128);
      m_strTitle = vtest::utf8(wideTitle);
      if (!fileName.empty()) {
        // The file-name box of the explorer-style dialog, or the old one;
        // typed as the user types, in any script.
        const std::wstring wideName = vtest::widen(fileName);
        if (!SetDlgItemTextW(dlg, 0x47C, wideName.c_str())) SetDlgItemTextW(dlg, 0x480, wideName.c_str());
      }
      char title[128] = {};
      PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(ok ? IDOK : IDCANCEL, BN_CLICKED), 0);
      if (!watchAfter) return;
      const DWORD gone = GetTickCount();
      while (IsWindow(dlg) && GetTickCount() - gone < gtest_gui::kGenerousMs) Sleep(20);
      // Until the call that showed the dialog has returned (join): no box
      // of it comes after that, however late the ones before it came.
      const DWORD start = GetTickCount();
      while (!m_bCallReturned && GetTickCount() - start < gtest_gui::kGenerousMs) {
        if (HWND box = findDialogOf(m_nThread)) {
          ++m_nExtraBoxes;
          GetWindowTextA(box, title, sizeof(title));
          m_strExtraTitle = title;
          m_hExtraOwner = GetWindow(box, GW_OWNER);
          PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          PostMessageA(box, WM_CLOSE, 0, 0);
          const DWORD shown = GetTickCount();
          while (IsWindow(box) && GetTickCount() - shown < gtest_gui::kGenerousMs) Sleep(20);
        }
        Sleep(50);
      }
    });
  }
  ~dialog_driver() { join(); }
  // Once the call that showed the dialog has returned.
  void join() {
    m_bCallReturned = true;
    if (m_oThread.joinable()) m_oThread.join();
  }
  bool found() const { return m_bFound; }
  std::string title() const { return m_strTitle; }
  int extraBoxes() const { return m_nExtraBoxes; }
  std::string extraTitle() const { return m_strExtraTitle; }
  HWND extraOwner() const { return m_hExtraOwner; }

private:
  HWND waitForDialog(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    HWND dlg = nullptr;
    while (!dlg && GetTickCount() - start < timeoutMs) {
      dlg = findDialogOf(m_nThread);
      if (!dlg) Sleep(50);
    }
    return dlg;
  }

  DWORD m_nThread;
  std::thread m_oThread;
  std::atomic<bool> m_bFound{false};
  std::atomic<bool> m_bCallReturned{false};
  std::string m_strTitle;
  std::atomic<int> m_nExtraBoxes{0};
  std::string m_strExtraTitle;
  std::atomic<HWND> m_hExtraOwner{nullptr};
};

using FileDialogTest = gui_test;

TEST_F(FileDialogTest, FiltersAreBuiltFromPairs) {
  std::vector<char> f = file_dialog::buildFilter({{"Targa (*.tga)", "*.tga"}});
  EXPECT_EQ(std::string("Targa (*.tga)\0*.tga\0\0", 21), std::string(f.begin(), f.end()));
  f = file_dialog::buildFilter({{"A", "*.fbx"}, {"B", "*.rigid_model_v2"}});
  EXPECT_EQ(std::string("A\0*.fbx\0B\0*.rigid_model_v2\0\0", 28), std::string(f.begin(), f.end()));
  // Pairs beyond the buffer are left out rather than overrun it.
  std::vector<std::pair<std::string, std::string>> many(100, {std::string(20, 'd'), "*.x"});
  f = file_dialog::buildFilter(many);
  EXPECT_LE(f.size(), 1024u);
  EXPECT_EQ(0, f.back());
  EXPECT_TRUE(file_dialog::isCancelled(0x800704C7u));
  EXPECT_TRUE(file_dialog::isCancelled(1223));
  EXPECT_FALSE(file_dialog::isCancelled(0));
}

TEST_F(FileDialogTest, OpenFilePicksAFileAndStoresItsFolderUnderTheKey) {
  const std::string dir = vtest::makeTempDir("fdlg");
  const std::string file = dir + "Model.rigid_model_v2";
  vtest::writeFile(file, "RMV2");
  g_oConfig.removeKey("TEST_DIALOG_FOLDER");
  file_dialog d("TEST_DIALOG_FOLDER");
  const int blocks = alloc_probe::liveLargeBlocks();
  dialog_driver driver(file, true);
  const bool ok = d.openFile(nullptr, "Open a model", {{"RMV2 Files", "*.rigid_model_v2"}});
  driver.join();
  // The 1 MiB name buffer of the dialog is given back.
  EXPECT_EQ(blocks, alloc_probe::liveLargeBlocks());
  ASSERT_TRUE(driver.found());
  EXPECT_EQ("Open a model", driver.title());
  ASSERT_TRUE(ok);
  EXPECT_EQ(toLower(file), toLower(d.m_strFilePath));
  EXPECT_EQ("Model.rigid_model_v2", d.m_strFileName);
  EXPECT_EQ(toLower(dir), toLower(d.m_strFolder));
  EXPECT_EQ(d.m_strFolder, d.m_strLastFolder);
  std::vector<std::string> v = g_oConfig.getValues("TEST_DIALOG_FOLDER");
  ASSERT_EQ(1u, v.size());
  EXPECT_EQ(toLower(dir), v[0]);
  g_oConfig.removeKey("TEST_DIALOG_FOLDER");
  vtest::removeTree(dir);
}

// Files and folders named in any script come back whole, in UTF-8, and the
// folder stored under the key names the same folder.
TEST_F(FileDialogTest, DialogsReturnPathsInAnyScript) {
  vtest::temp_dir dir("fdlgu8");
  for (const vtest::unicode_name& n : {vtest::kUnicodeNames[0], vtest::kUnicodeNames[1]}) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8 + "\\";
    ASSERT_TRUE(vtest::makeDir(folder));
    const std::string file = folder + vtest::kUnicodeModel;
    vtest::writeFile(file, "RMV2");
    g_oConfig.removeKey("TEST_DIALOG_FOLDER");
    {
      file_dialog d("TEST_DIALOG_FOLDER");
      dialog_driver driver(file, true);
      ASSERT_TRUE(d.openFile(nullptr, "Open a model", {{"RMV2 Files", "*.rigid_model_v2"}}));
      driver.join();
      EXPECT_EQ(toLower(file), toLower(d.m_strFilePath));
      EXPECT_EQ(vtest::kUnicodeModel, d.m_strFileName);
      ASSERT_EQ(1u, g_oConfig.getValues("TEST_DIALOG_FOLDER").size());
      EXPECT_TRUE(isFolder(g_oConfig.getValues("TEST_DIALOG_FOLDER")[0]));
    }
    {
      file_dialog d;
      dialog_driver driver(file, true);
      ASSERT_TRUE(d.openMultiple(nullptr, "Open", "RMV2\0*.rigid_model_v2\0\0"));
      driver.join();
      EXPECT_EQ(toLower(file), toLower(d.m_strFilePath));
    }
    {
      file_dialog d;
      dialog_driver driver(folder + n.m_pszUtf8, true);
      ASSERT_TRUE(d.saveFileWithFilters(nullptr, "Save as", {{"FBX (*.fbx)", "*.fbx"}}));
      driver.join();
      EXPECT_EQ(toLower(folder + n.m_pszUtf8 + ".fbx"), toLower(d.m_strFilePath));
      EXPECT_EQ(toLower(folder), toLower(d.m_strLastFolder));
    }
    {
      file_dialog d;
      d.m_strInitialFile = std::string(n.m_pszUtf8) + ".anim";
      dialog_driver driver(folder + n.m_pszUtf8 + ".anim", true);
      ASSERT_TRUE(d.saveFile(nullptr, "Save", "ANIM\0*.anim\0\0"));
      driver.join();
      EXPECT_EQ(toLower(folder + n.m_pszUtf8 + ".anim"), toLower(d.m_strFilePath));
    }
    const std::string data = folder + "data";
    ASSERT_TRUE(vtest::makeDir(data));
    {
      file_dialog d;
      dialog_driver driver(data, true);
      ASSERT_EQ(1u, d.pickFolder(nullptr, "Pick"));
      driver.join();
      EXPECT_EQ(toLower(data), toLower(d.m_strChosenFolder));
      EXPECT_TRUE(isFolder(d.m_strChosenFolder));
    }
    {
      // The data-folder picker gives the folder in UTF-8 too, never a copy
      // with "?" for what the code page lacks.
      file_dialog d;
      dialog_driver driver(data, true, true);
      ASSERT_EQ(0u, d.pickDataFolder(nullptr));
      driver.join();
      EXPECT_EQ(1, driver.extraBoxes());
  EXPECT_EQ("What does this string say", driver.extraTitle());
      EXPECT_EQ(toLower(data), toLower(d.m_strChosenFolder));
      EXPECT_EQ(d.m_strChosenFolder, d.m_strPickedFolder);
    }
  }
  g_oConfig.removeKey("TEST_DIALOG_FOLDER");
}

TEST_F(FileDialogTest, CancelledOpenChangesNothing) {
  file_dialog d;
  d.m_strFilePath = "before";
  dialog_driver driver("", false);
  EXPECT_FALSE(d.openMultiple(nullptr, "Cancel me", "All\0*.*\0\0"));
  driver.join();
  EXPECT_TRUE(driver.found());
  EXPECT_EQ("before", d.m_strFilePath);
}

TEST_F(FileDialogTest, CancelledSaveKeepsTheInitialFileName) {
  file_dialog d;
  d.m_strInitialFile = "a.fbx";
  dialog_driver driver("", false);
  EXPECT_FALSE(d.saveFile(nullptr, "Save", "FBX\0*.fbx\0\0"));
  driver.join();
  EXPECT_TRUE(driver.found());
  EXPECT_EQ("a.fbx", d.m_strFilePath);
  EXPECT_EQ("a.fbx", d.m_strFileName);

  // An initial name longer than the file buffer is cut, not overrun.
  file_dialog e;
  e.m_strInitialFile = std::string(3000, 'n');
  dialog_driver driver2("", false);
  EXPECT_FALSE(e.saveFile(nullptr, "Save long", "FBX\0*.fbx\0\0"));
  driver2.join();
  EXPECT_LT(e.m_strFilePath.size(), sizeof(e.m_szFile));
}

TEST_F(FileDialogTest, SaveWithFiltersAddsTheExtension) {
  const std::string dir = vtest::makeTempDir("fdlg");
  file_dialog d;
  dialog_driver driver(dir + "out", true);
  const bool ok = d.saveFileWithFilters(nullptr, "Save as", {{"FBX (*.fbx)", "*.fbx"}});
  driver.join();
  ASSERT_TRUE(driver.found());
  ASSERT_TRUE(ok);
  EXPECT_EQ(toLower(dir + "out.fbx"), toLower(d.m_strFilePath));
  EXPECT_EQ(toLower(dir), toLower(d.m_strLastFolder));
  vtest::removeTree(dir);
}

TEST_F(FileDialogTest, CancelledFolderPickersReportACancel) {
  file_dialog d;
  d.m_strChosenFolder = "C:\\";
  {
    dialog_driver driver("", false);
    const u32 r = d.pickFolder(nullptr, "Pick a folder");
    driver.join();
    ASSERT_TRUE(driver.found());
    EXPECT_EQ(file_dialog::PICK_CANCELLED, r);
    EXPECT_TRUE(file_dialog::isCancelled(r));
    EXPECT_EQ("C:\\", d.m_strChosenFolder);
    EXPECT_TRUE(d.m_strLastFolder.empty());
  }
  {
    dialog_driver driver("", false);
    const u32 r = d.pickDataFolder(nullptr);
    driver.join();
    ASSERT_TRUE(driver.found());
    EXPECT_EQ(file_dialog::PICK_CANCELLED, r);
    EXPECT_TRUE(d.m_strLastFolder.empty());
  }
}

TEST_F(FileDialogTest, FolderPickerReturnsThePickedFolder) {
  const std::string dir = vtest::makeTempDir("pick");
  CreateDirectoryA((dir + "data").c_str(), nullptr);
  file_dialog d;
  dialog_driver driver(dir + "data", true);
  const u32 r = d.pickFolder(nullptr, "Pick");
  driver.join();
  ASSERT_TRUE(driver.found());
  EXPECT_EQ("Pick", driver.title());
  ASSERT_EQ(1u, r);
  EXPECT_EQ(toLower(dir + "data"), toLower(d.m_strChosenFolder));
  EXPECT_EQ(d.m_strChosenFolder, d.m_strLastFolder);
  EXPECT_EQ(d.m_strChosenFolder, d.m_strPickedFolder);
  EXPECT_TRUE(CDialogEventHandler::isDataFolderName(L"Data"));
  EXPECT_FALSE(CDialogEventHandler::isDataFolderName(L"database"));
  vtest::removeTree(dir);
}

TEST_F(FileDialogTest, CancelledOpenFileGivesBackItsBuffer) {
  const int blocks = alloc_probe::liveLargeBlocks();
  {
    // The probe sees a block of the dialog's size.
    std::vector<char> probe(alloc_probe::kLargeBlock);
    ASSERT_EQ(blocks + 1, alloc_probe::liveLargeBlocks());
  }
  file_dialog d;
  dialog_driver driver("", false);
  EXPECT_FALSE(d.openFile(nullptr, "Open nothing", {{"All Files", "*.*"}}));
  driver.join();
  ASSERT_TRUE(driver.found());
  EXPECT_EQ(blocks, alloc_probe::liveLargeBlocks());
}

// Runs both folder pickers on a thread of their own, between prepare and
// finish (run on that thread too). Should a picker show up, it is cancelled
// rather than left to hang the test; the result counts those.
struct picker_results {
  u32 folder = 1;
  u32 data = 0;
  int shown = 0;
};
picker_results runPickersOnThread(file_dialog& d, const std::function<void()>& prepare,
                                  const std::function<void()>& finish) {
  picker_results r;
  std::atomic<bool> done{false};
  std::atomic<DWORD> pickerThread{0};
  std::thread t([&] {
    pickerThread = GetCurrentThreadId();
    prepare();
    r.folder = d.pickFolder(nullptr, "Never shown");
    r.data = d.pickDataFolder(nullptr);
    finish();
    done = true;
  });
  const DWORD start = GetTickCount();
  while (!done && GetTickCount() - start < gtest_gui::kGenerousMs) {
    if (pickerThread) {
      if (HWND h = findDialogOf(pickerThread)) {
        ++r.shown;
        PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      }
    }
    Sleep(20);
  }
  t.join();
  return r;
}

void expectFailureReported(const file_dialog& d, const picker_results& r) {
  EXPECT_EQ(0, r.shown);
  EXPECT_EQ(0u, r.folder);
  EXPECT_NE(0u, r.data);
  EXPECT_FALSE(file_dialog::isCancelled(r.data));
  EXPECT_EQ("C:\\", d.m_strChosenFolder);
  EXPECT_TRUE(d.m_strLastFolder.empty());
  EXPECT_TRUE(d.m_strPickedFolder.empty());
}

// A thread of the multithreaded apartment cannot host the pickers: both say
// so instead of reporting a folder, and nothing is shown.
TEST_F(FileDialogTest, FolderPickersReportAFailureWhenComCannotStart) {
  file_dialog d;
  d.m_strChosenFolder = "C:\\";
  HRESULT hr = E_FAIL;
  picker_results r = runPickersOnThread(
      d, [&] { hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); },
      [&] {
        if (SUCCEEDED(hr)) CoUninitialize();
      });
  expectFailureReported(d, r);
}

// Stands in for the system's file dialog class and cannot make its object.
class failing_factory : public IClassFactory {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override {
    *ppv = nullptr;
    ++m_nCalls;
    return E_OUTOFMEMORY;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  std::atomic<int> m_nCalls{0};
};

// The dialog object cannot be made: both pickers report a failure.
TEST_F(FileDialogTest, FolderPickersReportAFailureWhenTheDialogCannotBeMade) {
  file_dialog d;
  d.m_strChosenFolder = "C:\\";
  failing_factory factory;
  DWORD cookie = 0;
  HRESULT hr = E_FAIL, registered = E_FAIL;
  picker_results r = runPickersOnThread(
      d,
      [&] {
        hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        registered = CoRegisterClassObject(CLSID_FileOpenDialog, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                           &cookie);
      },
      [&] {
        if (SUCCEEDED(registered)) CoRevokeClassObject(cookie);
        if (SUCCEEDED(hr)) CoUninitialize();
      });
  ASSERT_TRUE(SUCCEEDED(registered));
  EXPECT_EQ(2, factory.m_nCalls.load());
  expectFailureReported(d, r);
}

// A picked data folder is returned and shown once more in a box of its own,
// owned by the window that asked for the picker: the window in use takes no
// clicks while the box waits.
TEST_F(FileDialogTest, DataFolderPickerReturnsTheFolderAndShowsItInABox) {
  const std::string dir = vtest::makeTempDir("pick");
  CreateDirectoryA((dir + "data").c_str(), nullptr);
  window main, asking;
  ASSERT_TRUE(main.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "main", 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0,
                          300, 200));
  ASSERT_EQ(&main, window::sm_poMainWindow);
  ASSERT_TRUE(asking.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "asking", 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                            40, 40, 300, 200));
  file_dialog d;
  dialog_driver driver(dir + "data", true, true);
  const u32 r = d.pickDataFolder(&asking);
  driver.join();
  ASSERT_TRUE(driver.found());
  EXPECT_EQ("Select games \\data\\ folder", driver.title());
  EXPECT_EQ(0u, r);
  EXPECT_EQ(1, driver.extraBoxes());
  EXPECT_EQ("What does this string say", driver.extraTitle());
  EXPECT_EQ(asking.getHWND(), driver.extraOwner());
  asking.destroy();
  main.destroy();
  EXPECT_EQ(toLower(dir + "data"), toLower(d.m_strChosenFolder));
  EXPECT_EQ(d.m_strChosenFolder, d.m_strLastFolder);
  EXPECT_EQ(toLower(dir + "data"), toLower(d.m_strPickedFolder));
  vtest::removeTree(dir);
}

}  // namespace
