// The 3D view as a modder uses it, end to end: vandrake.exe with a mod pack
// of textures, a skeleton and animations, the view opened from the main
// window, models opened while it draws, the archives read again, the view
// closed and opened again; what it shows is the frame it presents, read as
// it goes to the screen.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include "../formats/format_builders.h"
#include "../pack/pack_builder.h"
#include "driver/driver.h"
#include "driver/test_support.h"
#include "driver/remote_tree.h"
#include "driver/screen.h"
#include "tests/render/dds_builder.h"
#include "tests/support/unicode_names.h"

namespace {

using driver::testName;
using driver::waitFor;
using driver::bytesOf;

using driver::box;
using driver::screen_image;
using driver::session;

const char* const kConfigNoNotice = "first_time = \"no\";\r\n\r\n";
const char* const kViewTitle = "Vandrake GFX-D3D11";
constexpr int kPlayerAnimations = 1083;  // the player's animation list
constexpr int kPlayerProgress = 1051;

// ---------------------------------------------------------------- fixtures

// A closed box of 8 corners and 12 triangles in one vertex format; w is the
// scale a version-8 file keeps in each position's fourth half (the stored
// x, y, z are the true ones divided by it).
vtest::rmv2_group_desc boxGroup(u16 format, u32 stride, const f32 lo[3], const f32 hi[3], f32 w,
                                const std::string& name) {
  vtest::rmv2_group_desc g;
  g.format = format;
  g.stride = stride;
  g.vertexCount = 8;
  g.name = name;
  for (int i = 0; i < 8; ++i) {
    vtest::vertex_values v;
    v.x = (i & 1 ? hi[0] : lo[0]) / w;
    v.y = (i & 2 ? hi[1] : lo[1]) / w;
    v.z = (i & 4 ? hi[2] : lo[2]) / w;
    v.w = w;
    v.u = i & 1 ? 1.0f : 0.0f;
    v.v = i & 2 ? 1.0f : 0.0f;
    vtest::appendVertex(g.vertexBytes, format, stride, v);
  }
  g.indices = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7, 0, 4, 1, 1, 4, 5, 2, 3, 6, 6, 3, 7};
  for (int k = 0; k < 3; ++k) {
    g.bbox[k] = lo[k];
    g.bbox[k + 3] = hi[k];
  }
  g.textures = {{0, "textures/" + name + "_diffuse.dds"}, {1, "textures/" + name + "_normal.dds"}};
  return g;
}

// A flat grid of n x n vertices (n at most 256) between lo and hi, in the
// body's skin as boxGroup makes it.
vtest::rmv2_group_desc gridGroup(u32 n, const f32 lo[3], const f32 hi[3]) {
  vtest::rmv2_group_desc g = boxGroup(4, 32, lo, hi, 1.0f, "body");
  g.vertexCount = n * n;
  g.vertexBytes.clear();
  g.indices.clear();
  for (u32 j = 0; j < n; ++j)
    for (u32 i = 0; i < n; ++i) {
      vtest::vertex_values v;
      v.x = lo[0] + (hi[0] - lo[0]) * i / (n - 1);
      v.y = lo[1] + (hi[1] - lo[1]) * j / (n - 1);
      v.z = 0.02f * static_cast<f32>((i * 7 + j * 3) % 5);
      v.w = 1.0f;
      v.u = static_cast<f32>(i) / (n - 1);
      v.v = static_cast<f32>(j) / (n - 1);
      vtest::appendVertex(g.vertexBytes, 4, 32, v);
    }
  for (u32 j = 0; j + 1 < n; ++j)
    for (u32 i = 0; i + 1 < n; ++i) {
      const u16 a = static_cast<u16>(j * n + i), b = static_cast<u16>(a + 1), c = static_cast<u16>(a + n),
                d = static_cast<u16>(c + 1);
      g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
    }
  return g;
}

// A version-8 character of skeleton humanoid01: a body (format 4) standing
// on the origin, 1.8 high, and a head (format 3, positions scaled by 2), in
// four LODs.
std::string characterModel() {
  vtest::rmv2_model_desc m;
  m.version = 8;
  m.skeleton = "humanoid01";
  const f32 bodyLo[3] = {-0.25f, 0, -0.15f}, bodyHi[3] = {0.25f, 1.8f, 0.15f};
  const f32 headLo[3] = {-0.12f, 1.8f, -0.12f}, headHi[3] = {0.12f, 2.1f, 0.12f};
  for (int lod = 0; lod < 4; ++lod)
    m.lods.push_back({boxGroup(4, 32, bodyLo, bodyHi, 1.0f, "body"), boxGroup(3, 28, headLo, headHi, 2.0f, "head")});
  return bytesOf(vtest::buildModel(m));
}

// A small box around the origin in the character's skin (its head's
// textures), of the given skeleton id, every vertex on the skeleton's first
// bone (a skinned vertex without weights would land on the origin).
std::string skinBoxModel(const std::string& skeleton) {
  vtest::rmv2_model_desc m;
  m.version = 7;
  m.skeleton = skeleton;
  const f32 lo[3] = {-0.05f, -0.05f, -0.05f}, hi[3] = {0.05f, 0.05f, 0.05f};
  m.lods.push_back({boxGroup(4, 32, lo, hi, 1.0f, "head")});
  return bytesOf(vtest::buildModel(m));
}

const std::vector<std::pair<std::string, i32>> kBones = {{"root", -1}, {"spine", 0}, {"head", 1}};

std::string skeletonFile() {
  vtest::anim_desc a;
  a.version = 5;
  a.bones = kBones;
  a.transMap = {0, 1, 2};
  a.rotMap = {0, 1, 2};
  a.transTracks = a.rotTracks = 3;
  a.frameTrans = {{0, 0, 0, 0, 1, 0, 0, 0.8f, 0}};
  a.frameRot = {{0, 0, 0, 32767, 0, 0, 0, 32767, 0, 0, 0, 32767}};
  return bytesOf(vtest::buildAnim(a));
}

// An animation of humanoid01: the root bobs up and down a little.
std::string animationFile(u32 nFrames) {
  vtest::anim_desc a;
  a.version = 7;
  a.fps = 20.0f;
  a.endTime = nFrames / 20.0f;
  a.bones = kBones;
  a.transMap = {0, 0xFFFFFFFFu, 0xFFFFFFFFu};
  a.rotMap = {0, 0xFFFFFFFFu, 0xFFFFFFFFu};
  a.transTracks = a.rotTracks = 1;
  for (u32 f = 0; f < nFrames; ++f) {
    a.frameTrans.push_back({0, 0.01f * static_cast<f32>(f % 5), 0});
    a.frameRot.push_back({0, 0, 0, 32767});
  }
  return bytesOf(vtest::buildAnim(a));
}

struct animation_row {
  const char* name;
  u32 frames;
};
const animation_row kAnimations[] = {{"walk", 30}, {"run_walk", 12}, {"idle", 8}};

// The mod pack: the character's textures, its skeleton and its animations.
std::string modPackConfig(session& s, bool withTextures = true) {
  const std::string data = s.folder() + "data\\";
  driver::makeFolders(data);
  packtest::archive a;
  a.magic = "PFH5";
  const u8 skin[4] = {200, 150, 120, 255}, cloth[4] = {60, 90, 160, 255}, flat[4] = {128, 128, 255, 255};
  if (withTextures) {
    a.entries.push_back({"textures\\body_diffuse.dds", vtest::makeDds(4, 4, 29, cloth)});
    a.entries.push_back({"textures\\body_normal.dds", vtest::makeDds(4, 4, 28, flat)});
    a.entries.push_back({"textures\\head_diffuse.dds", vtest::makeDds(4, 4, 29, skin)});
    a.entries.push_back({"textures\\head_normal.dds", vtest::makeDds(4, 4, 28, flat)});
  }
  a.entries.push_back({"animations\\skeletons\\humanoid01.anim", skeletonFile()});
  for (const animation_row& r : kAnimations)
    a.entries.push_back({std::string("animations\\") + r.name + ".anim", animationFile(r.frames)});
  driver::writeFile(data + "mod.pack", packtest::build(a));
  return std::string(kConfigNoNotice) + "data_paths = \"" + data + "\";\r\n\r\n";
}

// ---------------------------------------------------------------- the X screen

const char* const kViewFullTitle = "Vandrake GFX-D3D11 - Move/rotate/Zoom with: A,D,S,W/Q,E,R,T,C,V/Wheel";

// Whether the X server shows a window named title as viewable, as a user's
// tools see the screen: 1 yes, 0 no, -1 when xwininfo cannot be asked. It
// runs as a Linux program; its answer comes back through a file of the
// session's folder (such a program gets no pipe from here).
int xViewable(session& s, const std::string& title) {
  static int n = 0;
  const std::string name = "xwininfo_" + std::to_string(++n);
  std::string unixFolder = s.folder().substr(2);
  std::replace(unixFolder.begin(), unixFolder.end(), '\\', '/');
  const std::string tmp = unixFolder + name + ".tmp", out = unixFolder + name + ".out";
  std::string cmd = "Z:\\bin\\sh -c \"xwininfo -name '" + title + "' > " + tmp + " 2>&1; mv " + tmp + " " + out + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const std::string file = s.path(name + ".out");
  if (!waitFor([&] { return driver::fileExists(file); })) return -1;
  const std::string text = driver::readFile(file);
  DeleteFileA(file.c_str());
  if (text.find("IsViewable") != std::string::npos) return 1;
  if (text.find("Map State:") != std::string::npos || text.find("No window with name") != std::string::npos) return 0;
  return -1;
}

// ---------------------------------------------------------------- what the view shows

// The view's client area as the screen shows it, with the part that differs
// from the background (the colour at its corner).
struct view_picture {
  screen_image image;
  RECT drawn{0, 0, -1, -1};  // in the picture
  long drawnPixels = 0;
  bool any() const { return drawnPixels > 0; }
  f32 fillX() const { return image.width ? static_cast<f32>(drawn.right - drawn.left + 1) / image.width : 0; }
  f32 fillY() const { return image.height ? static_cast<f32>(drawn.bottom - drawn.top + 1) / image.height : 0; }
  // Width over height of what is drawn, in pixels.
  f32 aspect() const { return static_cast<f32>(drawn.right - drawn.left + 1) / std::max<LONG>(1, drawn.bottom - drawn.top + 1); }
  f32 centreX() const { return (drawn.left + drawn.right) / 2.0f / std::max(1, image.width); }
  f32 centreY() const { return (drawn.top + drawn.bottom) / 2.0f / std::max(1, image.height); }
};

int colourDistance(unsigned a, unsigned b) {
  return std::abs(static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF)) +
         std::abs(static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF)) +
         std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF));
}

class ViewE2E : public ::testing::Test {
protected:
  void SetUp() override {
    s.reset(new session(VANDRAKE_APP_WORK, VANDRAKE_APP_OUTPUT, testName()));
  }
  void TearDown() override {
    if (s && s->running()) s->screenshot("at_end");
    if (m_hProcess) CloseHandle(m_hProcess);
    s.reset();
  }
  void startWith(const std::string& config, const std::string& args = std::string()) {
    s->writeConfig(config);
    ASSERT_TRUE(s->start(VANDRAKE_EXE, args));
    ASSERT_NE(nullptr, s->waitMainWindow()) << "no main window";
    s->settle();
    GetWindowThreadProcessId(s->mainWindow(), &m_nPid);
    m_hProcess = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, m_nPid);
  }
  // File > Open; waits until the title names the file.
  void openThroughMenu(const std::string& path) {
    ASSERT_TRUE(s->chooseMenu("Open"));
    ASSERT_TRUE(s->fillFileDialog("Open File", path)) << path;
    const std::string name = path.substr(path.rfind('\\') + 1);
    waitFor([&] { return s->title().find(name) != std::string::npos; });
    s->settle();
  }
  // The render button, as the user presses it; the view's window when it
  // opens, null when it closes.
  HWND pressRenderButton(bool expectOpen) {
    // A model named on the command line may still be loading on a busy
    // machine: the button comes with it.
    HWND button = nullptr;
    waitFor([&] {
      button = s->findControl("Button", " D3D Rendering/Animation");
      return button && IsWindowVisible(button) && IsWindowEnabled(button);
    });
    EXPECT_NE(nullptr, button);
    if (!button) return nullptr;
    HWND before = findView();
    s->clickButton(button);
    if (!expectOpen) {
      if (before) {
        const DWORD start = GetTickCount();
        EXPECT_TRUE(s->waitGone(before)) << "the view did not close";
        printf("the view closed in %lu ms\n", GetTickCount() - start);
        fflush(stdout);
      }
      s->settle();
      return nullptr;
    }
    HWND view = s->waitTopWindow(kViewTitle);
    EXPECT_NE(nullptr, view) << "the 3D view did not open";
    s->settle();
    return view;
  }
  // The character's file in the session's folder.
  std::string characterPath() { return s->path("character.rigid_model_v2"); }
  // The character named on the command line of a program whose data folder
  // holds the mod pack (with the character's textures or without), and the
  // view opened on it: the view's window, null when it did not open.
  HWND startCharacterInView(bool withTextures = true) {
    EXPECT_TRUE(driver::writeFile(characterPath(), characterModel()));
    startWith(modPackConfig(*s, withTextures), "\"" + characterPath() + "\"");
    if (HasFatalFailure()) return nullptr;
    return pressRenderButton(true);
  }
  HWND findView() {
    HWND found = nullptr;
    enumWindows([&](HWND h) {
      char title[256] = {};
      GetWindowTextA(h, title, sizeof(title));
      if (std::strncmp(title, kViewTitle, std::strlen(kViewTitle)) == 0 && IsWindowVisible(h)) found = h;
    });
    return found;
  }
  // The player: the program's dialog holding the animation list.
  HWND findPlayer() {
    HWND found = nullptr;
    enumWindows([&](HWND h) {
      if (GetDlgItem(h, kPlayerAnimations) && IsWindowVisible(h)) found = h;
    });
    return found;
  }
  template <typename F>
  void enumWindows(F f) {
    struct ctx {
      DWORD pid;
      F* f;
    } c{m_nPid, &f};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          ctx* c = reinterpret_cast<ctx*>(p);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == c->pid) (*c->f)(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&c));
  }
  // What the view shows now: the frame it presents, read as it goes to the
  // screen, whole whatever covers the view (the program's other windows stay
  // where they are). Kept as a bitmap in the test's output.
  view_picture grab(HWND view, const std::string& step) {
    // The first frames of a view just opened take a while (shaders are
    // made for the software renderer, later on a busy machine): until its
    // picture is there, or ten frames a second apart have shown nothing.
    view_picture p;
    int presented = 0;
    waitFor([&] {
      if (!IsWindow(view)) return true;
      Sleep(presented ? 1000 : 300);
      view_picture next;
      if (grabOnce(step, next)) {
        ++presented;
        p = next;
      }
      return p.any() || presented >= 10;
    });
    EXPECT_GT(presented, 0) << "the view presented no frame";
    return p;
  }
  // False when the view presented no frame to read.
  bool grabOnce(const std::string& step, view_picture& p) {
    if (!s->viewFrame(p.image)) return false;
    if (p.image.width < 8 || p.image.height < 8) return true;
    p.image.saveBmp(std::string(VANDRAKE_APP_OUTPUT) + "\\" + testName() + "\\view_" + step + ".bmp");
    // What is not the clear colour, (0.02, 0.02, 0.03) as the sRGB target
    // stores it, is drawn.
    const unsigned clear = 0x272730;
    p.drawn = RECT{p.image.width, p.image.height, -1, -1};
    for (int y = 0; y < p.image.height; ++y)
      for (int x = 0; x < p.image.width; ++x)
        if (colourDistance(p.image.at(x, y), clear) > 30) {
          ++p.drawnPixels;
          p.drawn.left = std::min<LONG>(p.drawn.left, x);
          p.drawn.top = std::min<LONG>(p.drawn.top, y);
          p.drawn.right = std::max<LONG>(p.drawn.right, x);
          p.drawn.bottom = std::max<LONG>(p.drawn.bottom, y);
        }
    return true;
  }
  // The number of entries once it is n (the list is filled or filtered a
  // moment after the key that asks for it), or what it is after a while.
  int waitAnimationCount(HWND player, int n, DWORD timeoutMs = driver::kGenerousMs) {
    const DWORD start = GetTickCount();
    int count = animationCount(player);
    while (count != n && GetTickCount() - start < timeoutMs) {
      Sleep(50);
      count = animationCount(player);
    }
    return count;
  }
  // The player's animation list: its number of entries.
  int animationCount(HWND player) {
    HWND list = GetDlgItem(player, kPlayerAnimations);
    DWORD_PTR n = 0;
    SendMessageTimeoutA(list, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, driver::kGenerousMs, &n);
    return static_cast<int>(n);
  }
  // Picks entry i of the animation list as a user does; answers the
  // progress bar's last frame (the frames of the animation loaded, less one).
  int pickAnimation(HWND player, int i) {
    HWND list = GetDlgItem(player, kPlayerAnimations);
    DWORD_PTR r = 0;
    SendMessageTimeoutA(list, CB_SETCURSEL, i, 0, SMTO_ABORTIFHUNG, driver::kGenerousMs, &r);
    PostMessageA(player, WM_COMMAND, MAKEWPARAM(kPlayerAnimations, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    s->settle();
    SendMessageTimeoutA(GetDlgItem(player, kPlayerProgress), PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, driver::kGenerousMs, &r);
    return static_cast<int>(r);
  }
  // Types words into the animation list's field and presses Enter.
  void typeFilter(HWND player, const std::string& text) {
    HWND list = GetDlgItem(player, kPlayerAnimations);
    DWORD_PTR r = 0;
    SendMessageTimeoutA(list, CBEM_GETEDITCONTROL, 0, 0, SMTO_ABORTIFHUNG, driver::kGenerousMs, &r);
    HWND edit = reinterpret_cast<HWND>(r);
    ASSERT_NE(nullptr, edit);
    s->typeText(edit, text);
    PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(edit, WM_KEYUP, VK_RETURN, 0);
    s->settle();
  }

  std::unique_ptr<session> s;
  DWORD m_nPid = 0;
  HANDLE m_hProcess = nullptr;
};

// Pixels of what the view shows that are plainly red (the flag), blue (the
// character's cloth) or skin-coloured (its head's texture).
long countPixels(const view_picture& p, bool (*is)(int r, int g, int b)) {
  long n = 0;
  for (unsigned c : p.image.pixels)
    if (is((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)) ++n;
  return n;
}
long redPixels(const view_picture& p) {
  return countPixels(p, [](int r, int g, int b) { return r > 100 && r > 2 * g && r > 2 * b; });
}
long bluePixels(const view_picture& p) {
  return countPixels(p, [](int r, int g, int b) { return b > 100 && b > r + 40 && b > g + 30; });
}
long skinPixels(const view_picture& p) {
  return countPixels(p, [](int r, int g, int b) { return r > 120 && r > b + 40 && g > b && r < 2 * g; });
}

// ---------------------------------------------------------------- sequences

// With the view open and an animation playing on the character's skeleton:
// File > Open of another model of that skeleton shows it at once; a model of
// another skeleton empties the view, which shows it once it is opened again.
// The animation and the player stay as they were, no box is shown, and the
// camera stays where the user put it until the view is opened again.
TEST_F(ViewE2E, AnotherModelIsShownAtOnceOnlyForTheSameSkeleton) {
  const std::string config = modPackConfig(*s);
  const std::string character = s->path("character.rigid_model_v2"), same = s->path("same.rigid_model_v2"),
                    other = s->path("other.rigid_model_v2");
  ASSERT_TRUE(driver::writeFile(character, characterModel()));
  ASSERT_TRUE(driver::writeFile(same, skinBoxModel("humanoid01")));
  ASSERT_TRUE(driver::writeFile(other, skinBoxModel("")));
  startWith(config, "\"" + character + "\"");
  HWND view = pressRenderButton(true);
  ASSERT_NE(nullptr, view);
  const view_picture first = grab(view, "character");
  EXPECT_GT(bluePixels(first), 2000) << "the character is not drawn";
  HWND player = findPlayer();
  ASSERT_NE(nullptr, player);
  ASSERT_EQ(5, waitAnimationCount(player, 5));
  const int walkRange = pickAnimation(player, 2);
  EXPECT_EQ(29, walkRange);
  // Three wheel notches back.
  for (int i = 0; i < 3; ++i)
    PostMessageA(view, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(-120))), 0);
  s->settle();

  struct step {
    const char* name;
    const std::string& path;
    bool shown;
  } steps[] = {{"same", same, true}, {"other", other, false}};
  long skinAtADistance = 0;
  for (const step& st : steps) {
    SCOPED_TRACE(st.name);
    const size_t logBefore = s->log().size();
    openThroughMenu(st.path);
    EXPECT_NE(std::string::npos, s->title().find(std::string(st.name) + ".rigid_model_v2")) << s->title();
    const view_picture p = grab(view, st.name);
    EXPECT_EQ(0, bluePixels(p)) << "the character is still drawn";
    if (st.shown) {
      skinAtADistance = skinPixels(p);
      EXPECT_GT(skinAtADistance, 200) << "the model is not drawn at once";
    } else {
      EXPECT_EQ(0, skinPixels(p)) << "a model of another skeleton is drawn";
    }
    // The player was not filled again (a model without a skeleton would
    // empty it) and the walk is still loaded.
    EXPECT_EQ(5, animationCount(player));
    DWORD_PTR range = 0;
    SendMessageTimeoutA(GetDlgItem(player, kPlayerProgress), PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, driver::kGenerousMs, &range);
    EXPECT_EQ(walkRange, static_cast<int>(range));
    EXPECT_EQ(std::string::npos, s->log().find("Searching fpr skeletons...", logBefore));
  }
  // Re-reading the archives mounts them anew and nothing else: the model of
  // another skeleton stays undrawn.
  {
    const size_t logBefore = s->log().size();
    ASSERT_TRUE(s->chooseMenu("Re-read .pack files..."));
    ASSERT_TRUE(waitFor([&] { return s->log().find(".pack files is sorted", logBefore) != std::string::npos; }))
        << "the archives were not read again: " << s->describe();
    s->settle();
    const view_picture p = grab(view, "reread");
    EXPECT_EQ(0, skinPixels(p)) << "the re-read drew a model of another skeleton";
    EXPECT_EQ(0, bluePixels(p));
  }

  // Opened again: the model is drawn.
  pressRenderButton(false);
  view = pressRenderButton(true);
  ASSERT_NE(nullptr, view);
  const view_picture reopened = grab(view, "reopened");
  // (The box seen from afar was placed by the walk's root bone, this one is
  // static: their sizes say nothing of the camera, whose start the view's
  // own tests check.)
  EXPECT_GT(skinPixels(reopened), 200) << skinAtADistance;
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_FALSE(s->findBox("Missing textures"));

  // A model that cannot be read, opened with the view and the player up:
  // its box comes up in front of them, where the user can answer it.
  const std::string broken = s->path("broken.rigid_model_v2");
  ASSERT_TRUE(driver::writeFile(broken, "RMV2"));
  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", broken));
  box error = s->waitBox("Error!");
  ASSERT_TRUE(error) << "no box for the broken model";
  s->settle();
  RECT rc{};
  GetWindowRect(error.m_hWnd, &rc);
  const POINT centre{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  EXPECT_EQ(error.m_hWnd, GetAncestor(WindowFromPoint(centre), GA_ROOT)) << "the box is covered";
  s->answer(error, IDOK);
  ASSERT_TRUE(s->waitGone(error.m_hWnd));
  EXPECT_EQ(4, s->close());
}

// Re-reading the archives with the view open ("Re-read .pack files...", and
// OK in the data folder dialog): the player lists the new archives'
// animations, and picking one or filtering the list afterwards works.
TEST_F(ViewE2E, ReReadingTheArchivesWithTheViewOpenKeepsThePlayerWorking) {
  HWND view = startCharacterInView();
  ASSERT_NE(nullptr, view);
  HWND player = findPlayer();
  ASSERT_NE(nullptr, player) << "no animation player";
  // The three animations, the skeleton file (it names its skeleton too) and
  // the bind pose.
  ASSERT_EQ(5, animationCount(player));

  struct way {
    const char* name;
    bool dialog;
  } ways[] = {{"Re-read .pack files...", false}, {"data folder dialog", true}, {"Re-read .pack files... again", false}};
  for (const way& w : ways) {
    SCOPED_TRACE(w.name);
    const size_t logBefore = s->log().size();
    if (w.dialog) {
      ASSERT_TRUE(s->chooseMenu("Setup Game Folders..."));
      box d = s->waitBox("Select DATA folders");
      ASSERT_TRUE(d) << "no data folder dialog: " << s->describe();
      s->answer(d, IDOK);
      ASSERT_TRUE(s->waitGone(d.m_hWnd));
    } else {
      ASSERT_TRUE(s->chooseMenu("Re-read .pack files..."));
    }
    // The lists are filled again (the old list has five entries too).
    ASSERT_TRUE(waitFor(
        [&] { return s->log().find("Skeletopn + Animation find+load SUCCESSFUL!", logBefore) != std::string::npos; }))
        << "the archives were not read again: " << s->describe();
    s->settle();
    ASSERT_TRUE(s->running());
    player = findPlayer();
    ASSERT_NE(nullptr, player);
    // The whole list again, from the new archives, though a filter was
    // typed before.
    EXPECT_EQ(5, waitAnimationCount(player, 5));
    // Each entry picked, then the filter (typed while the list may still be
    // filling): the walks of the new archives, without the bind pose.
    for (int i = 0; i < 5; ++i) pickAnimation(player, i);
    ASSERT_TRUE(s->running());
    typeFilter(player, "walk");
    EXPECT_EQ(2, waitAnimationCount(player, 2));
    EXPECT_TRUE(grab(view, std::string("after_") + (w.dialog ? "dialog" : "reread")).any());
  }
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_EQ(4, s->close());
}

// The file keys of the main window while the view draws: the polling loop
// takes Ctrl+O, Ctrl+S and Ctrl+L (each works at the first press), and not
// the menus' other keys (Ctrl+R re-reads nothing then). Keys are pressed
// once the main window is in front, as a user does.
TEST_F(ViewE2E, TheFileKeysWorkWhileTheViewDraws) {
  HWND view = startCharacterInView();
  ASSERT_NE(nullptr, view);
  ASSERT_TRUE(grab(view, "drawing").any()) << "the view does not draw";

  // Ctrl+O: the open dialog, cancelled.
  ASSERT_TRUE(s->pressCtrlKey('O'));
  box open = s->waitBox("Open File");
  ASSERT_TRUE(open) << "Ctrl+O opened nothing: " << s->describe();
  s->answer(open, IDCANCEL);
  ASSERT_TRUE(s->waitGone(open.m_hWnd));

  // Ctrl+S: the model is written (its time was set back first).
  const std::string model = characterPath();
  auto writeTime = [&] {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    GetFileAttributesExA(model.c_str(), GetFileExInfoStandard, &a);
    return (static_cast<unsigned long long>(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
  };
  {
    HANDLE h = CreateFileA(model.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    FILETIME old{0x10000000u, 0x01c00000u};  // 1990
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);
  }
  const unsigned long long before = writeTime();
  ASSERT_TRUE(s->pressCtrlKey('S'));
  EXPECT_TRUE(waitFor([&] { return writeTime() != before; })) << "Ctrl+S saved nothing: " << s->describe();

  // Ctrl+L: the reset question, answered No.
  ASSERT_TRUE(s->pressCtrlKey('L'));
  box reset = s->waitBox("Clear");
  ASSERT_TRUE(reset) << "Ctrl+L asked nothing: " << s->describe();
  s->answer(reset, IDNO);
  ASSERT_TRUE(s->waitGone(reset.m_hWnd));

  // Ctrl+R, then Ctrl+O: keys are taken in order, so once the open dialog
  // shows, Ctrl+R has been taken too, and it read nothing again.
  s->settle();
  const size_t logBefore = s->log().size();
  ASSERT_TRUE(s->pressCtrlKey('R'));
  ASSERT_TRUE(s->pressCtrlKey('O'));
  open = s->waitBox("Open File");
  ASSERT_TRUE(open) << "Ctrl+O opened nothing: " << s->describe();
  s->answer(open, IDCANCEL);
  ASSERT_TRUE(s->waitGone(open.m_hWnd));
  const std::string after = s->log().substr(logBefore);
  EXPECT_EQ(std::string::npos, after.find("Initializing virtual file system")) << after;

  EXPECT_TRUE(grab(view, "after_keys").any()) << "the view stopped drawing";
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_EQ(4, s->close());
}

// Exports while the view draws the character from a mounted mod pack: the
// model alone through File > Export STATIC model twice (the second file
// named outside ASCII), the view closed and opened again, then once more.
// The export's deflating threads and the memory it reuses serve file after
// file: every file whole, the three alike, the view drawing after each.
TEST_F(ViewE2E, ExportsFileAfterFileWithTheViewOpenAndReopened) {
  // The character's body a grid of 14,400 vertices: arrays enough for
  // every deflating thread.
  vtest::rmv2_model_desc m;
  m.version = 8;
  m.skeleton = "humanoid01";
  const f32 lo[3] = {-0.25f, 0, -0.15f}, hi[3] = {0.25f, 1.8f, 0.15f};
  m.lods.push_back({gridGroup(120, lo, hi)});
  ASSERT_TRUE(driver::writeFile(characterPath(), bytesOf(vtest::buildModel(m))));
  startWith(modPackConfig(*s), "\"" + characterPath() + "\"");
  HWND view = pressRenderButton(true);
  ASSERT_NE(nullptr, view);
  const std::string files[3] = {s->path("first.fbx"), s->path(std::string(vtest::kUnicodeNames[1].m_pszUtf8) + ".fbx"),
                                s->path("after reopening.fbx")};
  auto exportTo = [&](const std::string& file) {
    ASSERT_TRUE(s->chooseMenu("Export STATIC model..."));
    ASSERT_TRUE(s->fillFileDialog("Export STATIC Model", file)) << s->describe();
    ASSERT_TRUE(waitFor([&] { return driver::readFile(file).size() > 100000; }))
        << "nothing whole written to " << file << ": " << driver::readFile(file).size() << " bytes";
  };
  exportTo(files[0]);
  exportTo(files[1]);
  EXPECT_TRUE(grab(view, "after_two_exports").any()) << "the view stopped drawing";
  pressRenderButton(false);
  view = pressRenderButton(true);
  ASSERT_NE(nullptr, view);
  exportTo(files[2]);
  EXPECT_TRUE(grab(view, "after_reopening").any()) << "the view stopped drawing";
  const std::string first = driver::readFile(files[0]);
  for (const std::string& f : files) {
    const std::string bytes = driver::readFile(f);
    EXPECT_EQ(bytes.compare(0, 18, "Kaydara FBX Binary"), 0) << f;
    EXPECT_EQ(bytes.size(), first.size()) << f;
  }
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_EQ(4, s->close());
}

// A model whose textures are not mounted is drawn at once without them (with
// the shader that reads none of its textures), and no box interrupts the
// user; the build's stop at the missing texture leaves no message.
TEST_F(ViewE2E, AModelWithoutItsTexturesIsDrawnWithoutABox) {
  HWND view = startCharacterInView(false);
  ASSERT_NE(nullptr, view);
  const view_picture p = grab(view, "untextured");
  EXPECT_GT(p.drawnPixels, 2000) << "the model is not drawn";
  EXPECT_EQ(0, bluePixels(p)) << "drawn with its cloth texture, which is not mounted";
  EXPECT_FALSE(s->findBox("Missing textures"));
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_EQ(std::string::npos, s->log().find("texture \"textures/body_diffuse.dds\""));
  EXPECT_EQ(4, s->close());
}

// Closing the main window while the view draws: the view's window goes
// first, the main window after it, and a command that arrives meanwhile does
// not run.
TEST_F(ViewE2E, ClosingTheMainWindowClosesTheViewFirstAndRunsNoCommandMeanwhile) {
  HWND view = startCharacterInView();
  ASSERT_NE(nullptr, view);
  HWND player = findPlayer();
  ASSERT_NE(nullptr, player);
  pickAnimation(player, 2);
  const unsigned open = s->findMenuItem("Open");
  ASSERT_NE(0u, open);
  const DWORD start = GetTickCount();
  PostMessageA(s->mainWindow(), WM_CLOSE, 0, 0);
  PostMessageA(s->mainWindow(), WM_COMMAND, MAKEWPARAM(open, 0), 0);
  // Watched until the program ends: the main window never goes while the
  // view's window is still there.
  bool mainBeforeView = false;
  while (s->running() && GetTickCount() - start < driver::kGenerousMs) {
    const bool viewThere = IsWindow(view) != FALSE;
    if (!IsWindow(s->mainWindow()) && viewThere && IsWindow(view)) mainBeforeView = true;
    Sleep(5);
  }
  EXPECT_EQ(4, s->waitExit()) << "the program did not end (a command ran while it closed?)";
  printf("the program ended %lu ms after its main window was closed with the view open\n", GetTickCount() - start);
  EXPECT_FALSE(mainBeforeView);
}

// As the user sees the screen (the X server's windows): the view leaves it
// once the render button or its close box closes the view, and the
// program's windows leave it at the end with the view open.
TEST_F(ViewE2E, TheViewLeavesTheScreenWhenItClosesAndAtTheEnd) {
  HWND view = startCharacterInView();
  ASSERT_NE(nullptr, view);
  auto onScreen = [&](const std::string& title) { return xViewable(*s, title); };
  ASSERT_NE(-1, onScreen(kViewFullTitle)) << "xwininfo cannot be asked";
  ASSERT_TRUE(waitFor([&] { return onScreen(kViewFullTitle) == 1; })) << "the view is not on the screen";
  pressRenderButton(false);
  EXPECT_TRUE(waitFor([&] { return onScreen(kViewFullTitle) == 0; })) << "the closed view stays on the screen";

  view = pressRenderButton(true);
  ASSERT_NE(nullptr, view);
  ASSERT_TRUE(waitFor([&] { return onScreen(kViewFullTitle) == 1; }));
  PostMessageA(view, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(s->waitGone(view));
  EXPECT_TRUE(waitFor([&] { return onScreen(kViewFullTitle) == 0; })) << "the closed view stays on the screen";

  view = pressRenderButton(true);
  ASSERT_NE(nullptr, view);
  ASSERT_TRUE(waitFor([&] { return onScreen(kViewFullTitle) == 1; }));
  const std::string mainTitle = s->title();
  EXPECT_EQ(4, s->close());
  EXPECT_TRUE(waitFor([&] { return onScreen(kViewFullTitle) == 0 && onScreen(mainTitle) == 0; }))
      << "the program's windows stay on the screen after its end";
}

// A red box around the origin, in front of the view's camera (static): the
// soak's variant mesh.
std::string flagModel() {
  vtest::rmv2_model_desc m;
  m.version = 7;
  m.skeleton = "";
  const f32 lo[3] = {-0.1f, -0.1f, -0.1f}, hi[3] = {0.1f, 0.1f, 0.1f};
  m.lods.push_back({boxGroup(0, 32, lo, hi, 1.0f, "flag")});
  return bytesOf(vtest::buildModel(m));
}

const char* const kFlagDefinition = R"(<VARIANT_MESH_DEFINITION>
  <SLOT name="banner"><VARIANT_MESH model="units/flag.rigid_model_v2"/></SLOT>
</VARIANT_MESH_DEFINITION>)";
const char* const kFlagItem = "MESH: flag.rigid_model_v2";

// Twenty rounds of what a modder does all day: open a model, open the view,
// pick an animation, tick a variant mesh, re-read the archives ("Re-read
// .pack files...", then OK in the data folder dialog), close the view. Each
// round the view shows the character and the ticked mesh; after the first
// round nothing grows: the handles, GDI objects and windows (hidden ones
// included) the program counts, and its memory.
TEST_F(ViewE2E, SoakOpenPlayTickRereadCloseTwentyTimes) {
  std::string config = modPackConfig(*s);
  {
    packtest::archive a;
    a.magic = "PFH5";
    const u8 red[4] = {230, 20, 20, 255}, flat[4] = {128, 128, 255, 255};
    a.entries.push_back({"textures\\flag_diffuse.dds", vtest::makeDds(4, 4, 29, red)});
    a.entries.push_back({"textures\\flag_normal.dds", vtest::makeDds(4, 4, 28, flat)});
    a.entries.push_back({"units\\flag.rigid_model_v2", flagModel()});
    ASSERT_TRUE(driver::writeFile(s->folder() + "data\\variants.pack", packtest::build(a)));
  }
  const std::string definition = s->path("soak.variantmeshdefinition");
  ASSERT_TRUE(driver::writeFile(definition, kFlagDefinition));
  const std::string models[2] = {s->path("a.rigid_model_v2"), s->path("b.rigid_model_v2")};
  for (const std::string& m : models) ASSERT_TRUE(driver::writeFile(m, characterModel()));
  std::string recent = models[0];
  CharLowerA(&recent[0]);  // as the program keeps its recent files
  config += "config_recent_files = \"" + recent + "\";\r\n\r\n";
  startWith(config);
  const DWORD started = GetTickCount();
  driver::usage_rounds rounds;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    // The first round through File > Open, the others through the recent
    // files, as a modder goes back and forth between two models (Wine's open
    // dialog keeps one registry key open each time it shows).
    if (round == 1) {
      openThroughMenu(models[1]);
    } else {
      std::string other = models[round % 2];
      CharLowerA(&other[0]);
      unsigned id = 0;
      for (const auto& m : s->menus())
        if (m.m_strText.find("; " + other) != std::string::npos) id = m.m_nId;
      ASSERT_NE(0u, id) << "no recent file " << other;
      PostMessageA(s->mainWindow(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
      const std::string name = models[round % 2].substr(models[0].rfind('\\') + 1);
      ASSERT_TRUE(waitFor([&] { return s->title().find(name) != std::string::npos; })) << s->title();
      s->settle();
    }
    HWND view = pressRenderButton(true);
    ASSERT_NE(nullptr, view);
    if (round == 1) {
      // The definition is opened once the view is there to take it; the view
      // shows its tree again at every later opening (here at once, so that
      // the view and its tree come in front of the main window).
      openThroughMenu(definition);
      pressRenderButton(false);
      view = pressRenderButton(true);
      ASSERT_NE(nullptr, view);
    }
    HWND tree = s->waitTopWindow("VMD: [soak.variantmeshdefinition]");
    ASSERT_NE(nullptr, tree) << "no variant tree";
    HWND player = findPlayer();
    ASSERT_NE(nullptr, player);
    EXPECT_EQ(5, waitAnimationCount(player, 5));
    pickAnimation(player, round % 3);
    // The picture in the first and the last round: the character alone, or
    // the ticked mesh in its place (a ticked variant is drawn instead of the
    // opened model).
    const bool look = round == 1 || round == 20;
    auto expectShown = [&](const std::string& step, bool flag) {
      if (!look) return;
      const view_picture p = grab(view, step + "_" + std::to_string(round));
      ASSERT_TRUE(p.any()) << step << ": the view shows nothing";
      if (flag) {
        EXPECT_GT(redPixels(p), 2000) << step << ": the ticked mesh is not drawn";
        EXPECT_EQ(bluePixels(p), 0) << step;
      } else {
        EXPECT_GT(bluePixels(p), 2000) << step << ": the character is not drawn";
        EXPECT_EQ(redPixels(p), 0) << step;
      }
    };
    {
      // The tree's items come back unticked with the view, the character
      // drawn alone until the mesh is ticked.
      driver::remote_tree items(tree);
      ASSERT_TRUE(items.ok());
      const std::vector<driver::remote_tree::item> flags = items.itemsWithText(kFlagItem);
      ASSERT_EQ(flags.size(), 1u);
      ASSERT_EQ(flags[0].box, 1u);
      expectShown("opened", false);
      ASSERT_TRUE(items.clickBox(flags[0].handle));
      ASSERT_TRUE(waitFor([&] { return items.boxOf(flags[0].handle) == 2; }));
      s->settle();
    }
    EXPECT_FALSE(s->findBox("Error!"));
    expectShown("ticked", true);

    const size_t logBefore = s->log().size();
    auto reread = [&] { return s->log().find(".pack files is sorted", logBefore) != std::string::npos; };
    ASSERT_TRUE(s->chooseMenu("Re-read .pack files..."));
    ASSERT_TRUE(waitFor(reread)) << "the archives were not read again: " << s->describe();
    ASSERT_TRUE(s->chooseMenu("Setup Game Folders..."));
    box folders = s->waitBox("Select DATA folders");
    ASSERT_TRUE(folders) << "no data folder dialog: " << s->describe();
    s->answer(folders, IDOK);
    ASSERT_TRUE(s->waitGone(folders.m_hWnd));
    s->settle();
    player = findPlayer();
    ASSERT_NE(nullptr, player);
    EXPECT_EQ(5, waitAnimationCount(player, 5));
    expectShown("reread", true);
    pressRenderButton(false);
    ASSERT_TRUE(s->running());
    Sleep(200);
    rounds.push_back(s->usage());
    ASSERT_FALSE(rounds.back().empty()) << "the program's counters could not be read";
    auto& u = rounds.back();
    printf("round %2d: handles %llu, GDI objects %llu (DC %llu, region %llu, bitmap %llu), windows %llu, working set "
           "%llu KB, heap blocks %llu KB\n",
           round, u["handles"], u["gdi"], u["dc"], u["region"], u["bitmap"], u["windows"], u["workingset"] / 1024,
           u["heap"] / 1024);
    fflush(stdout);
  }
  printf("20 rounds in %lu s\n", (GetTickCount() - started) / 1000);
  ASSERT_EQ(rounds.size(), 20u);
  driver::expectFlatUsage(rounds, {"handles", "gdi", "dc", "region", "bitmap", "windows"});
  // The heaps' blocks move by a few tens of KB from round to round; 20 KB
  // kept a round (a shader compile of every opening) was 340 KB by round 20.
  EXPECT_LE(rounds[19]["heap"], rounds[2]["heap"] + 200 * 1024);
  EXPECT_EQ(4, s->close());
}

}  // namespace
