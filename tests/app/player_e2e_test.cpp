// The 3D view's animation player in vandrake.exe as a modder uses it: a mod
// pack with a skeleton and animations, a skinned version-8 character opened,
// the view opened. The player lists and plays an animation while the view
// keeps drawing and answering the wheel; a hostile animation that the player
// loads by itself is refused and nothing is played in its place; the
// archives read again with the
// view open fill the player's lists from the new archives. What the view
// draws is read from the X screen (xwd), which shows what Direct3D presents.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "driver/driver.h"
#include "driver/test_support.h"
#include "driver/screen.h"
#include "resources/resource.h"
#include "tests/formats/format_builders.h"
#include "tests/pack/pack_builder.h"
#include "tests/render/anim_fixtures.h"
#include "tests/render/character_fixture.h"

namespace {

using driver::waitFor;
using driver::bytesOf;
using driver::kConfigNoNotice;

using driver::box;
using driver::session;

// A character of moderate size (the benchmark draws the game-sized one).
const charfix::character& character() {
  static const charfix::character c =
      charfix::makeCharacter(std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim", 8, 12, 6);
  return c;
}

std::string realAnimation() {
  return driver::readFile(std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim");
}

// An animation of a few KB that claims 256 bones and 1,000,000 frames and
// holds no track: nothing of its frames is in the file.
std::string hostileAnimation() {
  vtest::anim_desc a;
  a.version = 7;
  for (int i = 0; i < 256; ++i) {
    a.bones.emplace_back("bone_" + std::to_string(i), i - 1);
    a.transMap.push_back(0xFFFFFFFFu);
    a.rotMap.push_back(0xFFFFFFFFu);
  }
  a.frameTrans.assign(1000000, {});
  a.frameRot.assign(1000000, {});
  return bytesOf(vtest::buildAnim(a));
}

// The mod pack: the skeleton, the given animations (the player finds them in
// this order and lists the last first) and the textures.
std::string modPack(const std::vector<std::pair<std::string, std::string>>& animations) {
  packtest::archive a;
  a.entries.push_back({"animations\\skeletons\\humanoid01.anim", bytesOf(character().skeleton)});
  for (const auto& an : animations) a.entries.push_back({an.first, an.second});
  for (const auto& t : character().textures) a.entries.push_back({t.first, t.second});
  return packtest::build(a);
}

// Pixels of the screen inside the view's client area, outside the player
// that floats over it.
struct view_picture {
  std::vector<unsigned> pixels;
  bool empty() const { return pixels.empty(); }
};

int countDiffering(const view_picture& a, const view_picture& b) {
  if (a.pixels.size() != b.pixels.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const unsigned p = a.pixels[i], q = b.pixels[i];
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) > 8) {
        ++n;
        break;
      }
  }
  return n;
}

class PlayerE2E : public driver::app_test {
protected:
  void SetUp() override {
    ASSERT_FALSE(character().model.empty()) << "the stand-in character could not be built";
    driver::app_test::SetUp();
  }
  std::string data() const { return s->folder() + "data\\"; }
  // The data folder holding mod.pack, the character beside the program, the
  // program started and the character opened through File > Open.
  void startWithCharacter(const std::vector<std::pair<std::string, std::string>>& animations) {
    driver::makeFolders(data());
    driver::clearFolder(data());
    driver::writeFile(data() + "mod.pack", modPack(animations));
    driver::writeFile(s->path("character.rigid_model_v2"), bytesOf(character().model));
    ASSERT_NO_FATAL_FAILURE(startWith(std::string(kConfigNoNotice) + "data_paths = \"" + data() + "\";\r\n\r\n"));
    ASSERT_TRUE(s->chooseMenu("Open"));
    ASSERT_TRUE(s->fillFileDialog("Open File", s->path("character.rigid_model_v2")));
    s->settle();
    EXPECT_FALSE(s->findBox("Error!")) << s->findBox("Error!").m_strText;
  }
  // Presses the render button; waits for the view and its player.
  void openView() {
    HWND button = s->findControl("Button", " D3D Rendering/Animation");
    ASSERT_NE(nullptr, button);
    s->clickButton(button);
    m_hView = s->waitTopWindow("Vandrake GFX-D3D11");
    ASSERT_NE(nullptr, m_hView) << "the 3D view did not open";
    ASSERT_TRUE(waitFor([&] { return (m_hPlayer = driver::playerWindow(*s)) != nullptr; })) << "no player";
    s->settle();
  }
  HWND animationList() const { return GetDlgItem(m_hPlayer, IDC_PLAYER_ANIMATIONS); }
  HWND skeletonList() const { return GetDlgItem(m_hPlayer, IDC_PLAYER_SKELETONS); }
  // The text of the item a list shows as chosen ("" for none).
  std::string shownIn(HWND list) const {
    int selected = -1;
    const std::vector<std::string> items = s->comboItems(list, &selected);
    return selected >= 0 && selected < static_cast<int>(items.size()) ? items[selected] : std::string();
  }
  // Waits until the animation list shows name (true) or the time is up.
  bool waitListed(const std::string& name, DWORD timeoutMs = driver::kGenerousMs) {
    return waitFor(
        [&] {
          const std::vector<std::string> items = s->comboItems(animationList());
          return std::find(items.begin(), items.end(), name) != items.end();
        },
        timeoutMs);
  }
  // Chooses an animation in the player's list as the user does.
  void pick(const std::string& name) {
    const std::vector<std::string> items = s->comboItems(animationList());
    const auto it = std::find(items.begin(), items.end(), name);
    ASSERT_NE(it, items.end()) << name << " is not listed";
    s->chooseComboItem(animationList(), static_cast<int>(it - items.begin()));
    s->settle();
  }
  std::string playButton() const { return session::text(GetDlgItem(m_hPlayer, IDC_PLAYER_PLAY)); }
  // The progress bar's upper limit: the last frame of the animation chosen.
  LRESULT progressHigh() const {
    return SendMessageA(GetDlgItem(m_hPlayer, IDC_PLAYER_PROGRESS), PBM_GETRANGE, FALSE, 0);
  }
  void clickPlay() {
    s->clickButton(GetDlgItem(m_hPlayer, IDC_PLAYER_PLAY));
    s->settle();
  }
  // A wheel notch over the view (away from the user: negative).
  void wheel(int delta) {
    RECT rc = driver::clientRectOnScreen(m_hView);
    PostMessageA(m_hView, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
                 MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  }
  view_picture viewPicture() {
    view_picture v;
    driver::screen_image img;
    if (!driver::captureScreen(img, s->path("screen.xwd"))) {
      ADD_FAILURE() << "the screen could not be read (xwd)";
      return v;
    }
    const RECT rc = driver::clientRectOnScreen(m_hView);
    RECT player{};
    GetWindowRect(m_hPlayer, &player);
    for (int y = std::max<LONG>(0, rc.top); y < std::min<LONG>(img.height, rc.bottom); ++y)
      for (int x = std::max<LONG>(0, rc.left); x < std::min<LONG>(img.width, rc.right); ++x) {
        const POINT pt{x, y};
        v.pixels.push_back(PtInRect(&player, pt) ? 0u : img.at(x, y));
      }
    return v;
  }
  // Reads the view until its picture differs from before by more than a few
  // pixels; the milliseconds that took, or -1 after timeoutMs.
  long untilChanged(const view_picture& before, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    do {
      const view_picture now = viewPicture();
      if (now.empty()) return -1;
      if (countDiffering(before, now) > 20) return static_cast<long>(GetTickCount() - start);
    } while (GetTickCount() - start < timeoutMs);
    return -1;
  }
  // Reads the view until two pictures in a row are the same (the frame
  // drawn last is on the screen); that picture.
  view_picture steadyPicture(DWORD timeoutMs) {
    view_picture last = viewPicture();
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
      Sleep(300);
      view_picture now = viewPicture();
      if (countDiffering(last, now) == 0) return now;
      last = now;
    }
    return last;
  }
  HWND m_hView = nullptr;
  HWND m_hPlayer = nullptr;
};

}  // namespace

// The player lists the animation of the character's skeleton; picked and
// played, the view keeps drawing new frames; paused, a wheel notch changes
// the picture at once.
TEST_F(PlayerE2E, PickedAnimationKeepsPlayingAndTheViewAnswersTheWheel) {
  startWithCharacter({{"animations\\battle\\humanoid01\\walk.anim", realAnimation()}});
  openView();
  // Zoomed out as a user does to see the whole character and its walk
  // (the walk carries it towards the camera).
  for (int i = 0; i < 25; ++i) wheel(-120);
  ASSERT_TRUE(waitListed("walk.anim"));
  pick("walk.anim");
  EXPECT_TRUE(waitFor([&] { return progressHigh() == 72; })) << progressHigh();  // 73 frames
  if (playButton() == "|>") clickPlay();
  ASSERT_TRUE(waitFor([&] { return playButton() == "||"; })) << "not playing: " << playButton();

  // Playing: pictures some time apart differ, again and again. The time
  // limits only tell a frozen view from a slow one: the software renderer
  // shares the machine with the other tests, and the frame rate is the view
  // benchmark's to measure.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const view_picture before = viewPicture();
    ASSERT_FALSE(before.empty());
    Sleep(1000);
    EXPECT_GE(untilChanged(before, 60000), 0) << "the view stopped drawing new frames";
  }
  s->screenshot("playing");

  // Paused: the picture stays until the wheel turns.
  clickPlay();
  ASSERT_TRUE(waitFor([&] { return playButton() == "|>"; })) << "not paused: " << playButton();
  const view_picture paused = steadyPicture(60000);
  EXPECT_LT(untilChanged(paused, 1500), 0) << "the picture changes while paused";
  // How soon is the view benchmark's to say (the machine is shared with
  // the other tests): here the notch must show, and the program must stay
  // responsive enough to close.
  wheel(-120);
  const long ms = untilChanged(paused, 60000);
  EXPECT_GE(ms, 0) << "a wheel notch did not change the picture within 60 s";
  std::printf("wheel notch shown after %ld ms\n", ms);
  s->screenshot("wheel");
  EXPECT_TRUE(s->running());
  EXPECT_EQ(4, s->close());
}

// A hostile animation, the last the player finds and so the first of its
// list, is loaded by itself when the view opens: the program goes on,
// nothing is played in its place (the bar spans 0 to 0xFFFF, the count of no
// frame less one in 16 bits), and the good one before it still plays.
TEST_F(PlayerE2E, HostileAnimationLoadedFirstIsRefused) {
  const std::string hostile = hostileAnimation();
  ASSERT_LT(hostile.size(), 16384u);
  startWithCharacter({{"animations\\battle\\humanoid01\\walk.anim", realAnimation()},
                      {"animations\\battle\\humanoid01\\zzz_hostile.anim", hostile}});
  openView();
  ASSERT_TRUE(waitListed("walk.anim"));
  ASSERT_TRUE(waitFor([&] { return progressHigh() == 0xFFFF; })) << progressHigh();
  EXPECT_TRUE(s->running());
  s->screenshot("refused");

  pick("walk.anim");
  EXPECT_TRUE(s->running());
  EXPECT_TRUE(waitFor([&] { return progressHigh() == 72; })) << progressHigh();  // 73 frames
  // The player's window holds the template's controls only.
  int nControls = 0;
  for (HWND c = GetWindow(m_hPlayer, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++nControls;
  EXPECT_EQ(13, nControls);  // a group box, two labels, two lists, seven buttons, the progress bar
  EXPECT_EQ(4, s->close());
}

// "Re-read .pack files..." with the view open, answered with OK in the data
// folder dialog when it asks: the player's lists come from the new archives
// and show the skeleton and the animation they showed before; picking in them
// afterwards loads what is picked, and filtering works.
TEST_F(PlayerE2E, RereadingTheArchivesWithTheViewOpenRefillsThePlayer) {
  startWithCharacter({{"animations\\battle\\humanoid01\\walk.anim", realAnimation()}});
  openView();
  ASSERT_TRUE(waitListed("walk.anim"));
  pick("walk.anim");
  ASSERT_TRUE(waitFor([&] { return progressHigh() == 72; })) << progressHigh();  // 73 frames
  std::string shown = "walk.anim";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A second archive appears in the data folder, with an animation of
    // another length (10 or 11 frames).
    const std::string name = "run_" + std::to_string(round) + ".anim";
    const u32 nFrames = 10 + round;
    packtest::archive more;
    more.entries.push_back({"animations\\battle\\humanoid01\\" + name, bytesOf(vtest::buildAnim(
                                                                              vtest::chainAnimation(nFrames)))});
    ASSERT_TRUE(driver::writeFile(data() + "more_" + std::to_string(round) + ".pack", packtest::build(more)));

    ASSERT_TRUE(s->chooseMenu("Re-read .pack files..."));
    if (box folders = s->waitBox("Select DATA folders", 3000)) {
      s->clickButton(GetDlgItem(folders.m_hWnd, IDOK));
      ASSERT_TRUE(s->waitGone(folders.m_hWnd));
    }
    s->settle();
    // The player shows what it showed before.
    EXPECT_TRUE(waitFor([&] { return shownIn(skeletonList()) == "humanoid01.anim"; }))
        << "skeleton box: \"" << shownIn(skeletonList()) << "\"";
    EXPECT_TRUE(waitFor([&] { return shownIn(animationList()) == shown; }))
        << "animation box: \"" << shownIn(animationList()) << "\"";
    ASSERT_TRUE(waitListed(name)) << "the new archive's animation is not listed";
    EXPECT_TRUE(waitListed("walk.anim"));

    // Picked, the new animation is loaded: the bar spans its frames.
    pick(name);
    EXPECT_TRUE(s->running());
    EXPECT_TRUE(waitFor([&] { return progressHigh() == static_cast<LRESULT>(nFrames - 1); }))
        << progressHigh();

    // The filter: typed into the list's edit field, applied with Enter.
    HWND edit = reinterpret_cast<HWND>(SendMessageA(animationList(), CBEM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(nullptr, edit);
    s->typeText(edit, "run_" + std::to_string(round));
    PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
    s->settle();
    ASSERT_TRUE(waitFor([&] { return s->comboItems(animationList()) == std::vector<std::string>{name}; }))
        << "the filter did not narrow the list";
    s->typeText(edit, "");
    PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
    s->settle();
    EXPECT_TRUE(waitListed("walk.anim"));
    EXPECT_TRUE(s->running());
    s->screenshot("reread_" + std::to_string(round));
    // The player shows the new animation again for the next round.
    pick(name);
    shown = name;
  }
  EXPECT_EQ(4, s->close());
}
