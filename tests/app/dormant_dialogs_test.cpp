// The dialogs nothing in the menus opens: the cache dialog, the model-search
// dialog and the group tool window with its texture lines; and the version
// text.
#include <gtest/gtest.h>

#include "app/cache_dialog.h"
#include "app/group_tool_window.h"
#include "app/model_search_dialog.h"
#include "pack/pack_cache.h"
#include "resources/resource.h"
#include "resources/tools_ids.h"
#include "tests/app/tools_test_env.h"

using toolstest::dialog_driver;

namespace {

using DormantDialogTest = toolstest::tools_test;

class test_model_search : public model_search_dialog {
public:
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    toolstest::runDriverRequest(message, lParam);
    return model_search_dialog::onMessage(message, wParam, lParam);
  }
};

}  // namespace

TEST_F(DormantDialogTest, CacheDialogBuildsTheThreeCachesAndClosesItself) {
  // Three archives: each job's bar runs 0 to 2 and steps twice.
  packtest::archive a = toolstest::animationArchive();
  a.entries.push_back({"textures\\knight_d.dds", "DDS "});
  const std::string folder = makeDataFolder("data", a, "a.pack");
  vtest::writeFile(folder + "b.pack", packtest::build(a));
  vtest::writeFile(folder + "c.pack", packtest::build(a));
  const std::string cacheFolder = m_oDir / "caches\\";
  CreateDirectoryA(cacheFolder.c_str(), nullptr);

  struct watched_cache : cache_dialog {
    bool onDialogInit(LPARAM p) override {
      m_strCacheFolder = m_strCacheDir;
      return cache_dialog::onDialogInit(p);
    }
    std::string m_strCacheDir;
  } d;
  d.m_strCacheDir = cacheFolder;
  // The dialog closes by itself: the driver only waits for that.
  dialog_driver drv("Making cache files");
  drv.run([](dialog_driver& dv) { dv.waitFor([&] { return !IsWindow(dv.m_hDialog); }); });
  EXPECT_EQ(d.createDialogFromParam(nullptr, IDD_CACHE, reinterpret_cast<LPARAM>(&folder), true), IDCANCEL);
  drv.join();
  EXPECT_FALSE(drv.closedByDriver()) << "the dialog did not close by itself";
  // Every job walked the three archives and wrote its cache file.
  for (pack_file* s : {&d.m_oModelSearch, &d.m_oAnimSearch, &d.m_oTextureSearch}) {
    EXPECT_EQ(s->m_vecPackFiles.size(), 3u);
    EXPECT_EQ(s->m_nSearchIndex, 3u);
  }
  EXPECT_EQ(d.m_oAnimSearch.m_vecNodes.size(), 12u);
  for (pack_file* s : {&d.m_oModelSearch, &d.m_oAnimSearch, &d.m_oTextureSearch}) {
    const std::string path = pack_cache::getCacheFilePath(s->m_vecNodes, cacheFolder);
    EXPECT_TRUE(vtest::fileExists(path)) << path;
  }
}

TEST_F(DormantDialogTest, CacheJobBarRangeIsTheArchiveCountLessOne) {
  packtest::archive a = toolstest::animationArchive();
  const std::string folder = makeDataFolder("data", a, "a.pack");
  vtest::writeFile(folder + "b.pack", packtest::build(a));
  vtest::writeFile(folder + "c.pack", packtest::build(a));
  // The bars are read while the dialog is still open: the watcher's close
  // is held back until the test has looked.
  struct held_cache : cache_dialog {
    LRESULT processCommand(unsigned code, unsigned id, LPARAM lParam) override {
      if (id == IDCANCEL) {
        for (progress_bar* bar : {&m_oModelBar, &m_oAnimBar, &m_oTextureBar}) {
          PBRANGE r{};
          SendMessageA(bar->getHWND(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r));
          m_vecRanges.push_back({r.iLow, r.iHigh});
          m_vecPositions.push_back(static_cast<int>(SendMessageA(bar->getHWND(), PBM_GETPOS, 0, 0)));
        }
        EndDialog(m_hWnd, IDCANCEL);
        return 0;
      }
      return cache_dialog::processCommand(code, id, lParam);
    }
    std::vector<std::pair<int, int>> m_vecRanges;
    std::vector<int> m_vecPositions;
  } d;
  d.m_strCacheFolder = m_oDir.path;
  d.createDialogFromParam(nullptr, IDD_CACHE, reinterpret_cast<LPARAM>(&folder), true);
  EXPECT_EQ(d.m_vecRanges, (std::vector<std::pair<int, int>>(3, {0, 2})));
  EXPECT_EQ(d.m_vecPositions, (std::vector<int>(3, 2)));
}

TEST_F(DormantDialogTest, ModelSearchListsTheMountedModelsAndRestoresThemOnAClearedFilter) {
  packtest::archive a = toolstest::animationArchive();
  a.entries.push_back({"models\\horse.rigid_model_v2", "x"});
  const std::string folder = makeDataFolder("data", a);
  g_oConfig.addValues("data_paths", {folder});
  ASSERT_EQ(initVirtualFileSystem(), 1);

  test_model_search d;
  dialog_driver drv("Model Loading Window");
  std::vector<std::string> listed, afterTyping, afterClearing;
  std::string info;
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitFor([&] { return dv.listItems(IDC_MS_LIST).size() == 2; })) return dv.fail("no models listed");
    listed = dv.listItems(IDC_MS_LIST);
    info = dv.text(IDC_MS_INFO);
    dv.onDialogThread([&] {
      d.m_poFilterEdit->setText(std::string("hor"));
      d.onFilterChanged(nullptr);
    });
    afterTyping = dv.listItems(IDC_MS_LIST);
    dv.onDialogThread([&] {
      d.m_poFilterEdit->setText(std::string(""));
      SendMessageA(d.m_oModelList.getHWND(), LB_RESETCONTENT, 0, 0);
      d.onFilterChanged(nullptr);
    });
    afterClearing = dv.listItems(IDC_MS_LIST);
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_MODEL_SEARCH, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(listed, (std::vector<std::string>{"horse.rigid_model_v2", "knight.rigid_model_v2"}));
  EXPECT_EQ(info, "<No File Selected>");
  // Typing does not filter; clearing lists every model again.
  EXPECT_EQ(afterTyping, listed);
  EXPECT_EQ(afterClearing, listed);
}

TEST_F(DormantDialogTest, GroupToolWindowStacksEightNumberedLines) {
  group_tool_window w;
  // Ten lines before creation: eight are left.
  for (int i = 0; i < 10; ++i) w.m_vecLines.push_back(std::make_unique<texture_line>());
  ASSERT_TRUE(w.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "Group tool", 0, WS_OVERLAPPEDWINDOW, 0, 10, 10, 300, 200));
  ASSERT_EQ(w.m_vecLines.size(), 8u);
  RECT r0{};
  GetWindowRect(w.m_vecLines[0]->getHWND(), &r0);
  const int h = r0.bottom - r0.top;
  ASSERT_GT(h, 0);
  for (size_t i = 0; i < 8; ++i) {
    texture_line& line = *w.m_vecLines[i];
    ASSERT_NE(line.getHWND(), nullptr);
    char b[16] = {};
    GetWindowTextA(line.m_oNumber.getHWND(), b, sizeof(b));
    EXPECT_EQ(std::string(b), std::to_string(i + 1));
    RECT r{};
    GetWindowRect(line.getHWND(), &r);
    EXPECT_EQ(r.top - r0.top, h * static_cast<int>(i));
    // The right field is the path, the left one the name.
    EXPECT_EQ(line.m_oPath.getHWND(), GetDlgItem(line.getHWND(), IDC_TL_PATH));
    EXPECT_EQ(line.m_oName.getHWND(), GetDlgItem(line.getHWND(), IDC_TL_NAME));
  }
  // Sized around the eight lines with a sizing frame's width on each side
  // and a caption's height more: the adjusted rectangle's right and bottom
  // edges are the window's width and height.
  const int cx = GetSystemMetrics(SM_CXSIZEFRAME), cy = GetSystemMetrics(SM_CYCAPTION);
  RECT want{0, 0, (r0.right - r0.left) + 2 * cx, cy + 2 * cx + 8 * h};
  AdjustWindowRectEx(&want, WS_OVERLAPPEDWINDOW, FALSE, 0);
  RECT outer{};
  GetWindowRect(w.getHWND(), &outer);
  EXPECT_EQ(outer.right - outer.left, want.right);
  EXPECT_EQ(outer.bottom - outer.top, want.bottom);
  RECT client{};
  GetClientRect(w.getHWND(), &client);
  EXPECT_GE(client.bottom - client.top, 8 * h);
  w.destroy();
}

TEST(VersionText, IsNameNumbersLetterAndSuffix) {
  EXPECT_EQ(buildVersionString(), std::string(" 0.0.0.") + '\0' + " ");
  g_strVersionName = "Vandrake";
  g_nVersionMajor = 1, g_nVersionMinor = 2, g_nVersionPatch = 3;
  g_cVersionLetter = 'b';
  g_strVersionSuffix = "test";
  EXPECT_EQ(buildVersionString(), "Vandrake 1.2.3.b test");
  EXPECT_EQ(g_strVersionText, "Vandrake 1.2.3.b test");
  g_strVersionName.clear();
  g_nVersionMajor = g_nVersionMinor = g_nVersionPatch = 0;
  g_cVersionLetter = 0;
  g_strVersionSuffix.clear();
}
