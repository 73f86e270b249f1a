// The animation player in real windows under Wine: the lists it fills from a
// mounted archive and from disk, its filter, the progress range of a chosen
// animation, its buttons. (The variant tree's tests are in variant_view_test.)
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include "formats/anim_file.h"
#include "foundation/helpers.h"
#include "pack/pack_file.h"
#include "gui/main_process.h"
#include "render/d3d_window.h"
#include "render/playback_box.h"
#include "render/render_variant.h"
#include "render/vmd_tree_view.h"
#include "resources/resource.h"
#include "tests/gui/gui_test_util.h"
#include "tests/render/anim_fixtures.h"
#include "tests/render/render_env.h"
#include "tests/support/d3d_test_device.h"

using namespace vtest;
using rendertest::mounted_archive;

namespace {

std::string bytes(const anim_desc& d) {
  const std::vector<u8> b = buildAnim(d);
  return std::string(b.begin(), b.end());
}

anim_desc animFor(const std::string& skeleton, u32 nFrames) {
  anim_desc a = chainAnimation(nFrames);
  a.skeleton = skeleton;
  return a;
}

std::vector<packtest::entry> playerEntries() {
  return {{"animations\\skeletons\\humanoid01.anim", bytes(chainSkeleton())},
          {"animations\\skeletons\\big_humanoid01.anim", bytes(chainSkeleton())},
          {"animations\\walk.anim", bytes(animFor("humanoid01", 30))},
          {"animations\\run_walk.anim", bytes(animFor("humanoid01", 12))},
          {"animations\\dragon_fly.anim", bytes(animFor("dragon01", 5))}};
}

// The texts the list shows, sorted.
std::vector<std::string> comboTexts(HWND h) {
  std::vector<std::string> out = gtest_gui::comboItemTexts(h);
  std::sort(out.begin(), out.end());
  return out;
}

int findText(HWND h, const std::string& text) {
  const std::vector<std::string> texts = gtest_gui::comboItemTexts(h);
  const auto it = std::find(texts.begin(), texts.end(), text);
  return it == texts.end() ? -1 : static_cast<int>(it - texts.begin());
}

// "läufer.anim": an animation converted under a name outside ASCII.
const std::string kRunner = "l\xC3\xA4ufer.anim";

using PlayerTest = gtest_gui::gui_test;

// The animations are found on a thread of the player: waits (taking the
// messages that bring them) until the lists hold all of them.
bool waitLists(playback_box& player, DWORD timeoutMs = gtest_gui::kGenerousMs) {
  return gtest_gui::pumpUntil([&] { return player.listsComplete(); }, timeoutMs);
}

// A view of skeleton humanoid01 on a device of its own (so that what the
// player picks is loaded into it) and its player, open with its lists filled.
struct player_on_device {
  std::unique_ptr<d3d_window> view;
  d3d_test_device dev;
  std::unique_ptr<playback_box> player;
};

void openPlayerOnDevice(player_on_device& p) {
  p.view = std::make_unique<d3d_window>();
  p.view->m_oTree.m_strSkeletonId = "humanoid01";
  p.dev = makeD3DTestDevice();
  ASSERT_TRUE(p.dev.device);
  p.view->m_spoDevice = p.dev.device;
  p.view->m_spoContext = p.dev.context;
  p.player = std::make_unique<playback_box>();
  ASSERT_TRUE(p.player->open(p.view.get()));
  ASSERT_TRUE(waitLists(*p.player));
}

}  // namespace

TEST_F(PlayerTest, ListsCompatibleAnimationsFiltersAndSetsTheFrameRange) {
  mounted_archive m(playerEntries());
  ASSERT_TRUE(m.mounted());
  // Converted animations on disk for the same skeleton, one named with
  // letters outside ASCII.
  const std::string disk = m.path("walk_disk.anim");
  writeFile(disk, bytes(animFor("humanoid01", 8)));
  writeFile(m.path(kRunner), bytes(animFor("humanoid01", 8)));
  g_oConfig.removeKey("FBX_CONVERTED_FILES");
  g_oConfig.addValues("FBX_CONVERTED_FILES", {disk, m.path(kRunner), m.path("gone.anim")});

  player_on_device p;
  ASSERT_NO_FATAL_FAILURE(openPlayerOnDevice(p));
  std::unique_ptr<d3d_window>& view = p.view;
  std::unique_ptr<playback_box>& player = p.player;
  EXPECT_EQ(g_poPlaybackBox, player.get());
  HWND hDlg = player->getHWND();
  HWND hSkeletons = player->m_oSkeletons.getHWND(), hAnims = player->m_oAnimations.getHWND();

  // Only the entry ending in skeletons\humanoid01.anim is the skeleton.
  EXPECT_EQ(comboTexts(hSkeletons), (std::vector<std::string>{"humanoid01.anim"}));
  EXPECT_EQ(comboTexts(hAnims),
            (std::vector<std::string>{PLAYER_BIND_POSE_ENTRY, "[DISK]: " + kRunner, "[DISK]: walk_disk.anim",
                                      "big_humanoid01.anim", "humanoid01.anim", "run_walk.anim", "walk.anim"}));
  EXPECT_EQ(player->getAnimFile()->m_oHeader.m_nBoneCount, 3u);
  // Each found animation goes in at the top (the newest first: the archive's
  // in index order, then those on disk); the bind-pose entry ends the list.
  EXPECT_EQ(gtest_gui::comboItemTexts(hAnims),
            (std::vector<std::string>{"[DISK]: " + kRunner, "[DISK]: walk_disk.anim", "run_walk.anim", "walk.anim",
                                      "big_humanoid01.anim", "humanoid01.anim", PLAYER_BIND_POSE_ENTRY}));

  // Enter in the animation list's edit field filters by every word.
  struct filter_case {
    const char* text;
    std::vector<std::string> shown;
  };
  const filter_case filters[] = {
      {"walk run", {"run_walk.anim"}},
      {"WALK", {"[DISK]: walk_disk.anim", "run_walk.anim", "walk.anim"}},
      {"l\xC3\xA4uf", {"[DISK]: " + kRunner}},
      {"", {"[DISK]: " + kRunner, "[DISK]: walk_disk.anim", "big_humanoid01.anim", "humanoid01.anim",
            "run_walk.anim", "walk.anim"}},
  };
  // The filter is what the list's edit field holds when Enter ends the edit.
  ASSERT_NE(player->m_poEdit, nullptr);
  EXPECT_EQ(player->m_poEdit->getHWND(), reinterpret_cast<HWND>(SendMessageA(hAnims, CBEM_GETEDITCONTROL, 0, 0)));
  for (const filter_case& f : filters) {
    SCOPED_TRACE(f.text);
    SetWindowTextW(player->m_poEdit->getHWND(), utf8ToWide(f.text).c_str());
    NMCBEENDEDITW nm{};
    nm.hdr.hwndFrom = hAnims;
    nm.hdr.idFrom = IDC_PLAYER_ANIMATIONS;
    nm.hdr.code = CBEN_ENDEDITW;
    nm.iWhy = CBENF_RETURN;
    wcscpy(nm.szText, utf8ToWide(f.text).c_str());
    SendMessageW(hDlg, WM_NOTIFY, IDC_PLAYER_ANIMATIONS, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(comboTexts(hAnims), f.shown);
  }
  // A filtered list is newest first as well.
  EXPECT_EQ(gtest_gui::comboItemTexts(hAnims),
            (std::vector<std::string>{"[DISK]: " + kRunner, "[DISK]: walk_disk.anim", "run_walk.anim", "walk.anim",
                                      "big_humanoid01.anim", "humanoid01.anim"}));

  // Typed into the edit field, Enter reaches the list through the message
  // loop's dialog keys and filters it.
  HWND hEdit = reinterpret_cast<HWND>(SendMessageA(hAnims, CBEM_GETEDITCONTROL, 0, 0));
  ASSERT_NE(hEdit, nullptr);
  SetWindowTextA(hEdit, "run");
  PostMessageA(hEdit, WM_KEYDOWN, VK_RETURN, 0);
  PostQuitMessage(0);
  runMessageLoop();
  EXPECT_EQ(comboTexts(hAnims), (std::vector<std::string>{"run_walk.anim"}));
  EXPECT_TRUE(IsWindow(hDlg));

  // Choosing walk.anim loads it; the progress bar spans its 30 frames.
  player->filterAnimations("");
  SendMessageA(hSkeletons, CB_SETCURSEL, 0, 0);
  const int walk = findText(hAnims, "walk.anim");
  ASSERT_GE(walk, 0);
  SendMessageA(hAnims, CB_SETCURSEL, walk, 0);
  SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDC_PLAYER_ANIMATIONS, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hAnims));
  ASSERT_NE(view->m_oAnimSkeleton.getAnimation(), nullptr);
  EXPECT_EQ(view->m_oAnimSkeleton.getAnimation()->m_nFrameCount, 30u);
  PBRANGE range{};
  SendMessageA(player->m_oProgress.getHWND(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 29);

  // A new animation starts paused; the play button toggles and shows the state.
  EXPECT_EQ(view->m_oAnimSkeleton.m_nState, skeleton_pose::STATE_PAUSED);
  player->m_oPlay.click();
  EXPECT_EQ(view->m_oAnimSkeleton.m_nState, skeleton_pose::STATE_PLAYING);
  EXPECT_EQ(player->m_oPlay.getTextString(), "||");
  player->m_oPlay.click();
  EXPECT_EQ(player->m_oPlay.getTextString(), "|>");
  // Space in the player plays and pauses as the play button does.
  SendMessageA(hDlg, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(view->m_oAnimSkeleton.m_nState, skeleton_pose::STATE_PLAYING);
  EXPECT_EQ(player->m_oPlay.getTextString(), "||");
  SendMessageA(hDlg, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(view->m_oAnimSkeleton.m_nState, skeleton_pose::STATE_PAUSED);
  const f64 before = view->m_oAnimSkeleton.m_fTimeOffset;
  player->m_oStepForward.click();
  EXPECT_NEAR(view->m_oAnimSkeleton.m_fTimeOffset - before, 1.0 / 30.0, 1e-9);

  // The clock's frame reaches the progress bar.
  view->m_oAnimSkeleton.m_fTimeOffset = 0.5;
  view->m_oAnimSkeleton.advanceClock();
  gtest_gui::pumpUntil([&] { return SendMessageA(player->m_oProgress.getHWND(), PBM_GETPOS, 0, 0) == 15; });
  EXPECT_EQ(SendMessageA(player->m_oProgress.getHWND(), PBM_GETPOS, 0, 0), 15);

  player->close();
  EXPECT_FALSE(IsWindowVisible(hDlg));
  EXPECT_EQ(playback_box::getProgressBar(), nullptr);
  g_oConfig.removeKey("FBX_CONVERTED_FILES");
}

// The player's window is template 2 as it stands: its size, its controls and
// nothing else; the lists open below their fields and show their entries.
TEST_F(PlayerTest, TheWindowHasTheTemplatesSizesAndItsListsOpen) {
  mounted_archive m(playerEntries());
  ASSERT_TRUE(m.mounted());
  auto view = std::make_unique<d3d_window>();
  view->m_oTree.m_strSkeletonId = "humanoid01";
  auto player = std::make_unique<playback_box>();
  ASSERT_TRUE(player->open(view.get()));
  ASSERT_TRUE(waitLists(*player));
  HWND hDlg = player->getHWND();
  auto dialogUnits = [&](int x, int y, int w, int h) {
    RECT rc{x, y, x + w, y + h};
    MapDialogRect(hDlg, &rc);
    return rc;
  };
  RECT client{};
  GetClientRect(hDlg, &client);
  const RECT size = dialogUnits(0, 0, 455, 82);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  struct item_case {
    int id;
    const char* cls;
    const char* text;
    int x, y, w, h;
  };
  const item_case items[] = {{IDC_PLAYER_SKELETONS, "ComboBoxEx32", "", 17, 26, 160, 12},
                             {IDC_PLAYER_ANIMATIONS, "ComboBoxEx32", "", 181, 26, 256, 14},
                             {IDC_PLAYER_FIRST, "Button", "|<<", 18, 43, 43, 12},
                             {IDC_PLAYER_STEP_BACK, "Button", "|<", 63, 43, 56, 12},
                             {IDC_PLAYER_PLAY, "Button", "|>", 122, 43, 56, 12},
                             {IDC_PLAYER_STEP_FORWARD, "Button", ">|", 181, 43, 56, 12},
                             {IDC_PLAYER_LAST, "Button", ">>|", 239, 43, 56, 12},
                             {IDC_PLAYER_EXPORT, "Button", "Export...", 368, 40, 69, 19},
                             {IDC_PLAYER_LOAD, "Button", "Load Animations", 296, 40, 69, 19},
                             {IDC_PLAYER_PROGRESS, "msctls_progress32", "", 27, 63, 421, 7}};
  int nWithId = 0;
  for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetDlgCtrlID(c) > 0 && GetDlgCtrlID(c) != 0xFFFF) ++nWithId;
  EXPECT_EQ(nWithId, static_cast<int>(std::size(items)));
  for (const item_case& c : items) {
    SCOPED_TRACE(c.id);
    HWND h = GetDlgItem(hDlg, c.id);
    ASSERT_NE(h, nullptr);
    char cls[64] = {}, text[128] = {};
    GetClassNameA(h, cls, sizeof(cls));
    GetWindowTextA(h, text, sizeof(text));
    EXPECT_STREQ(cls, c.cls);
    EXPECT_STREQ(text, c.text);
    RECT rc{};
    GetWindowRect(h, &rc);
    MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    const RECT want = dialogUnits(c.x, c.y, c.w, c.h);
    EXPECT_EQ(rc.left, want.left);
    EXPECT_EQ(rc.top, want.top);
    EXPECT_EQ(rc.right, want.right);
  }

  // Each list drops below its field and shows its entries (the skeleton's
  // one, the animations' six).
  for (HWND hList : {player->m_oSkeletons.getHWND(), player->m_oAnimations.getHWND()}) {
    HWND hCombo = reinterpret_cast<HWND>(SendMessageA(hList, CBEM_GETCOMBOCONTROL, 0, 0));
    ASSERT_NE(hCombo, nullptr);
    const int n = static_cast<int>(SendMessageA(hCombo, CB_GETCOUNT, 0, 0));
    const int itemHeight = static_cast<int>(SendMessageA(hCombo, CB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(n, 0);
    SendMessageA(hCombo, CB_SHOWDROPDOWN, TRUE, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetComboBoxInfo(hCombo, &info));
    RECT field{}, dropped{};
    GetWindowRect(hCombo, &field);
    GetWindowRect(info.hwndList, &dropped);
    EXPECT_TRUE(IsWindowVisible(info.hwndList));
    EXPECT_GE(dropped.top, field.bottom - 1);
    EXPECT_GE(dropped.bottom - dropped.top, n * itemHeight) << n << " entries of " << itemHeight;
    SendMessageA(hCombo, CB_SHOWDROPDOWN, FALSE, 0);
  }
  player->close();
}

TEST_F(PlayerTest, MissingViewOrArchivesFindNothingWithoutCrashing) {
  {
    playback_box player;
    clearLastError();
    EXPECT_FALSE(player.fillLists());
    EXPECT_EQ(getLastError(), "playback_box::onDialogInit(LPARAM): m_poD3DWindow == nullptr");
  }
  freeVirtualFileSystem();
  auto view = std::make_unique<d3d_window>();
  view->m_oTree.m_strSkeletonId = "humanoid01";
  playback_box player;
  ASSERT_TRUE(player.open(view.get()));
  EXPECT_EQ(SendMessageA(player.m_oSkeletons.getHWND(), CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(player.m_oAnimations.getHWND(), CB_GETCOUNT, 0, 0), 0);
  player.close();
}

// Without a skeleton id the search still reads every ".anim": those whose
// header names no skeleton match the empty id; no skeleton file ends in
// "skeletons\.anim", so no bind-pose entry follows.
TEST_F(PlayerTest, AnEmptySkeletonIdStillTestsEveryAnimation) {
  mounted_archive m({{"animations\\skeletons\\humanoid01.anim", bytes(chainSkeleton())},
                     {"animations\\walk.anim", bytes(animFor("humanoid01", 30))},
                     {"animations\\nameless.anim", bytes(animFor("", 4))}});
  ASSERT_TRUE(m.mounted());
  auto view = std::make_unique<d3d_window>();
  playback_box player;
  clearLastError();
  ASSERT_TRUE(player.open(view.get()));
  ASSERT_TRUE(waitLists(player));
  EXPECT_EQ(getLastError(), "playback_box::onDialogInit(LPARAM): strSkeletonId ==  ");
  EXPECT_EQ(SendMessageA(player.m_oSkeletons.getHWND(), CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(comboTexts(player.m_oAnimations.getHWND()), (std::vector<std::string>{"nameless.anim"}));
  player.close();
}

TEST(PlayerWords, SplitWordsSkipsRunsOfSpaces) {
  struct words_case {
    const char* text;
    std::vector<std::string> words;
  };
  for (const words_case& c : {words_case{"", {}}, words_case{"  a  walk ", {"a", "walk"}},
                              words_case{"walk", {"walk"}}}) {
    EXPECT_EQ(splitWords(c.text), c.words) << c.text;
  }
}

// An animation the view cannot play is not replaced by anything: the chosen
// pair is loaded as it is, and the bar spans 0 to 0xFFFF (no frame, less
// one, in 16 bits); a good one afterwards plays.
TEST_F(PlayerTest, ARefusedAnimationLoadsNothingElse) {
  // A few hundred bytes that claim a million frames without a track.
  anim_desc hostile = animFor("humanoid01", 3);
  hostile.transMap.assign(3, NONE);
  hostile.rotMap.assign(3, NONE);
  hostile.transTracks = hostile.rotTracks = 0;
  hostile.frameTrans.assign(1, {});
  hostile.frameRot.assign(1, {});
  std::string hostileBytes = bytes(hostile);
  const u32 nFrames = 1000000;
  std::memcpy(&hostileBytes[hostileBytes.size() - 4], &nFrames, 4);
  mounted_archive m({{"animations\\skeletons\\humanoid01.anim", bytes(chainSkeleton())},
                     {"animations\\hostile.anim", hostileBytes},
                     {"animations\\walk.anim", bytes(animFor("humanoid01", 30))}});
  ASSERT_TRUE(m.mounted());
  player_on_device p;
  ASSERT_NO_FATAL_FAILURE(openPlayerOnDevice(p));
  std::unique_ptr<d3d_window>& view = p.view;
  std::unique_ptr<playback_box>& player = p.player;

  auto choose = [&](const std::string& name) {
    SendMessageA(player->m_oSkeletons.getHWND(), CB_SETCURSEL, 0, 0);
    const int i = findText(player->m_oAnimations.getHWND(), name);
    ASSERT_GE(i, 0) << name;
    SendMessageA(player->m_oAnimations.getHWND(), CB_SETCURSEL, i, 0);
    SendMessageA(player->getHWND(), WM_COMMAND, MAKEWPARAM(IDC_PLAYER_ANIMATIONS, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(player->m_oAnimations.getHWND()));
  };
  auto rangeHigh = [&] {
    PBRANGE range{};
    SendMessageA(player->m_oProgress.getHWND(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    return range.iHigh;
  };
  choose("walk.anim");
  ASSERT_TRUE(view->m_oAnimSkeleton.m_bLoaded);
  choose("hostile.anim");
  EXPECT_FALSE(view->m_oAnimSkeleton.m_bLoaded);
  EXPECT_EQ(view->getAnimationFrameCount(), 0u);
  EXPECT_EQ(rangeHigh(), 0xFFFF);
  EXPECT_EQ(readFile(m.path("log.txt")).find("Cannot play"), std::string::npos);

  choose("walk.anim");
  EXPECT_TRUE(view->m_oAnimSkeleton.m_bLoaded);
  EXPECT_EQ(view->m_oAnimSkeleton.getAnimation()->m_nFrameCount, 30u);
  EXPECT_EQ(rangeHigh(), 29);
  player->close();
}

// Re-reading the archives: the player lets go of every entry of the old set
// (the search stopped and joined first) and fills its lists from the new one.
TEST_F(PlayerTest, ForgettingTheArchivesStopsTheSearchAndARefillListsTheNewOnes) {
  std::vector<packtest::entry> many = {{"animations\\skeletons\\humanoid01.anim", bytes(chainSkeleton())}};
  const std::string walk = bytes(animFor("humanoid01", 2));
  for (int i = 0; i < 6000; ++i) many.push_back({"animations\\old\\walk_" + std::to_string(i) + ".anim", walk});
  auto view = std::make_unique<d3d_window>();
  view->m_oTree.m_strSkeletonId = "humanoid01";
  auto player = std::make_unique<playback_box>();
  {
    mounted_archive old(many);
    ASSERT_TRUE(old.mounted());
    ASSERT_TRUE(player->open(view.get()));
    // The view's start-up choice, made while the search still reads: it
    // waits for the search's end, and outlives the refill below.
    player->selectStartup();
    // At once, while the search may still be reading the old archive.
    player->forgetArchives();
    EXPECT_FALSE(player->isSearching());
    EXPECT_TRUE(player->m_vecCompatible.empty());
    EXPECT_EQ(SendMessageA(player->m_oAnimations.getHWND(), CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(player->m_oSkeletons.getHWND(), CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(player->m_oSkeletons.getSelectedItem(), nullptr);
  }
  // Messages the search posted before it stopped bring nothing of the old set.
  gtest_gui::pump(100);
  EXPECT_EQ(SendMessageA(player->m_oAnimations.getHWND(), CB_GETCOUNT, 0, 0), 0);

  mounted_archive fresh({{"animations\\skeletons\\humanoid01.anim", bytes(chainSkeleton())},
                         {"animations\\new\\run.anim", bytes(animFor("humanoid01", 12))}});
  ASSERT_TRUE(fresh.mounted());
  ASSERT_TRUE(player->refillLists());
  ASSERT_TRUE(waitLists(*player));
  EXPECT_EQ(comboTexts(player->m_oAnimations.getHWND()),
            (std::vector<std::string>{PLAYER_BIND_POSE_ENTRY, "humanoid01.anim", "run.anim"}));
  EXPECT_EQ(player->m_vecCompatible.size(), 2u);
  // The start-up choice, made at the new search's end: the first skeleton
  // and the first entry of the animation list.
  EXPECT_EQ(SendMessageA(player->m_oSkeletons.getHWND(), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageA(player->m_oAnimations.getHWND(), CB_GETCURSEL, 0, 0), 0);
  // Every value in the lists belongs to the new set.
  for (pack_file_node* node : player->m_vecCompatible) EXPECT_EQ(node->m_strInternalPath.find("old"), std::string::npos);
  player->close();
}

// After the archives are read again the lists show the skeleton and the
// animation they showed (the bind-pose entry too), found by their path in
// the new archives, and nothing is loaded into the view; an animation the
// new archives lack leaves the list without a choice.
TEST_F(PlayerTest, ARefillShowsAgainWhatTheListsShowed) {
  auto view = std::make_unique<d3d_window>();
  view->m_oTree.m_strSkeletonId = "humanoid01";
  auto player = std::make_unique<playback_box>();
  auto shownText = [](HWND h) {
    const LRESULT sel = SendMessageA(h, CB_GETCURSEL, 0, 0);
    const std::vector<std::string> texts = gtest_gui::comboItemTexts(h);
    return sel >= 0 && sel < static_cast<LRESULT>(texts.size()) ? texts[static_cast<size_t>(sel)] : std::string();
  };
  HWND hSkeletons = nullptr, hAnims = nullptr;
  auto m = std::make_unique<mounted_archive>(playerEntries());
  ASSERT_TRUE(m->mounted());
  ASSERT_TRUE(player->open(view.get()));
  ASSERT_TRUE(waitLists(*player));
  hSkeletons = player->m_oSkeletons.getHWND();
  hAnims = player->m_oAnimations.getHWND();

  struct refill_case {
    std::string picked;
    bool keptInNewArchives;
  };
  for (const refill_case& c : {refill_case{"walk.anim", true}, refill_case{PLAYER_BIND_POSE_ENTRY, true},
                               refill_case{"run_walk.anim", false}}) {
    SCOPED_TRACE(c.picked);
    SendMessageA(hSkeletons, CB_SETCURSEL, 0, 0);
    SendMessageA(hAnims, CB_SETCURSEL, static_cast<WPARAM>(findText(hAnims, c.picked)), 0);
    ASSERT_EQ(shownText(hAnims), c.picked);
    player->forgetArchives();
    EXPECT_EQ(shownText(hSkeletons), "");
    // Archives of another folder, with or without the picked animation.
    std::vector<packtest::entry> entries = playerEntries();
    if (!c.keptInNewArchives)
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [&](const packtest::entry& e) { return e.path == "animations\\run_walk.anim"; }),
                    entries.end());
    m.reset();
    m = std::make_unique<mounted_archive>(entries);
    ASSERT_TRUE(m->mounted());
    ASSERT_TRUE(player->refillLists());
    EXPECT_EQ(shownText(hSkeletons), "humanoid01.anim");
    ASSERT_TRUE(waitLists(*player));
    EXPECT_EQ(shownText(hAnims), c.keptInNewArchives ? c.picked : std::string());
    EXPECT_FALSE(view->m_oAnimSkeleton.m_bLoaded);
  }
  // A fill of its own (another definition opened) shows nothing chosen.
  SendMessageA(hAnims, CB_SETCURSEL, static_cast<WPARAM>(findText(hAnims, "walk.anim")), 0);
  ASSERT_TRUE(player->fillLists());
  ASSERT_TRUE(waitLists(*player));
  EXPECT_EQ(shownText(hSkeletons), "");
  EXPECT_EQ(shownText(hAnims), "");
  player->close();
}

// Two skeleton files of the model's id: each goes in at the top, so the one
// found last is listed first.
TEST_F(PlayerTest, ASkeletonFoundLaterIsListedFirst) {
  mounted_archive m({{"a\\skeletons\\humanoid01.anim", bytes(chainSkeleton())},
                     {"b\\skeletons\\humanoid01.anim", bytes(chainSkeleton())}});
  ASSERT_TRUE(m.mounted());
  auto view = std::make_unique<d3d_window>();
  view->m_oTree.m_strSkeletonId = "humanoid01";
  auto player = std::make_unique<playback_box>();
  ASSERT_TRUE(player->open(view.get()));
  ASSERT_TRUE(waitLists(*player));
  const HWND h = player->m_oSkeletons.getHWND();
  ASSERT_EQ(SendMessageA(h, CB_GETCOUNT, 0, 0), 2);
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_LPARAM;
    it.iItem = i;
    ASSERT_TRUE(SendMessageW(h, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    paths.push_back((*reinterpret_cast<pack_file_node* const*>(it.lParam))->m_strInternalPath);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"b\\skeletons\\humanoid01.anim", "a\\skeletons\\humanoid01.anim"}));
  player->close();
}

// An archive that cannot be opened while the animations are searched: the
// error box, the lists as filled so far, no bind-pose entry, and in the log
// the steps before the search but neither the count of animations nor the
// closing line.
TEST_F(PlayerTest, AnArchiveThatCannotBeReadEndsTheSearchWithItsBox) {
  rendertest::boxes().clear();
  mounted_archive m(playerEntries());
  ASSERT_TRUE(m.mounted());
  ASSERT_TRUE(DeleteFileA(m.path("data\\data.pack").c_str()));
  auto view = std::make_unique<d3d_window>();
  view->m_oTree.m_strSkeletonId = "humanoid01";
  auto player = std::make_unique<playback_box>();
  ASSERT_TRUE(player->open(view.get()));
  ASSERT_TRUE(waitLists(*player));
  ASSERT_EQ(rendertest::boxes().size(), 1u);
  EXPECT_EQ(rendertest::boxes()[0].first, "Error reading .pack files. Are they being used by another program?");
  EXPECT_EQ(rendertest::boxes()[0].second, "Error!");
  EXPECT_EQ(comboTexts(player->m_oSkeletons.getHWND()), (std::vector<std::string>{"humanoid01.anim"}));
  EXPECT_EQ(SendMessageA(player->m_oAnimations.getHWND(), CB_GETCOUNT, 0, 0), 0);
  const std::string log = readFile(m.path("log.txt"));
  size_t at = 0;
  for (const char* line : {"Searching fpr skeletons...", "Number of skeletons added to combobox: 1",
                           "seaching for compatible animations"}) {
    at = log.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
  }
  for (const char* absent : {"Number of animations found", "Skeletopn", "playback_box::onDialogInit(LPARAM): "})
    EXPECT_EQ(log.find(absent), std::string::npos) << absent << "\n" << log;
  player->close();
}
