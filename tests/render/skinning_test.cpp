// Skinned models in the 3D view under Wine, read back as pixels: a character
// in its skeleton's bind pose looks exactly as the model drawn without
// skinning, and a playing animation moves it.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include "formats/rmv2_file.h"
#include "render/d3d_window.h"
#include "render/playback_box.h"
#include "resources/resource.h"
#include "tests/gui/gui_test_util.h"
#include "tests/render/character_fixture.h"
#include "tests/render/png_writer.h"
#include "tests/render/render_test_util.h"

using namespace rtest;

namespace {

struct picture {
  std::vector<u32> px;
  u32 w = 0, h = 0;
  u32 at(u32 x, u32 y) const { return px[static_cast<size_t>(y) * w + x]; }
  static bool isBackground(u32 p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return std::abs(r - 39) < 10 && std::abs(g - 39) < 10 && std::abs(b - 48) < 10;
  }
  // Pixels that are not background, and their bounding rectangle.
  size_t drawn(RECT& rc) const {
    rc = RECT{static_cast<LONG>(w), static_cast<LONG>(h), -1, -1};
    size_t n = 0;
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x)
        if (!isBackground(at(x, y))) {
          ++n;
          rc.left = std::min<LONG>(rc.left, x);
          rc.top = std::min<LONG>(rc.top, y);
          rc.right = std::max<LONG>(rc.right, x);
          rc.bottom = std::max<LONG>(rc.bottom, y);
        }
    return n;
  }
  // Pixels where a channel differs by more than 48 levels.
  size_t differences(const picture& o) const {
    size_t n = 0;
    for (size_t i = 0; i < px.size() && i < o.px.size(); ++i)
      for (int s : {0, 8, 16})
        if (std::abs(static_cast<int>((px[i] >> s) & 0xFF) - static_cast<int>((o.px[i] >> s) & 0xFF)) > 48) {
          ++n;
          break;
        }
    return n;
  }
};

class skinning_test : public gtest_gui::gui_test {
protected:
  void TearDown() override {
    if (m_oView.getHWND()) {
      HWND h = m_oView.getHWND();
      SendMessageA(h, WM_CLOSE, 0, 0);
      gtest_gui::pumpUntil([&] { return !IsWindow(h); });
    }
    gui_test::TearDown();
  }
  // Lets the render thread draw a few frames with what was just set.
  void settle() {
    const u32 n = m_oView.m_nFrameCount;
    ASSERT_TRUE(gtest_gui::pumpUntil([&] { return m_oView.m_nFrameCount >= n + 3; })) << "no frames";
  }
  picture capture(const std::string& name) {
    picture p;
    EXPECT_TRUE(m_oView.captureFrame(p.px, p.w, p.h));
    writePng(std::string(VANDRAKE_TEST_OUTPUT) + "/skinning_" + name + ".png", p.px, p.w, p.h);
    return p;
  }
  // The clock a test may give the view's animation: it outlives the view.
  std::atomic<f64> m_fNow{1000.0};
  d3d_window m_oView;
  box_recorder m_oBoxes;
};

}  // namespace

TEST_F(skinning_test, BindPoseLooksAsTheUnskinnedModelAndAnAnimationMovesIt) {
  const std::string animPath = std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_anim_v7.anim";
  const charfix::character c = charfix::makeCharacter(animPath);
  ASSERT_FALSE(c.model.empty()) << getLastError();
  packtest::archive a;
  a.entries.push_back({"animations\\skeletons\\humanoid01.anim", std::string(c.skeleton.begin(), c.skeleton.end())});
  a.entries.push_back({"animations\\battle\\walk.anim", vtest::readFile(animPath)});
  for (const auto& t : c.textures) a.entries.push_back({t.first, t.second});
  mounted_archives archives;
  archives.add("mod.pack", a);
  ASSERT_TRUE(archives.mount());
  auto model = parseModel(c.model, "character.rigid_model_v2");
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->getVersion(), 8u);

  ASSERT_TRUE(m_oView.GFXinit(nullptr, model.get())) << getLastError();
  playback_box* player = m_oView.m_poPlaybackBox;
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return player->listsComplete(); }));
  {
    // The whole character in view.
    auto lock = m_oView.lockFrame();
    m_oView.m_fPanY = (c.box[1] + c.box[4]) / 2;
    m_oView.m_fZoom = (c.box[4] - c.box[1]) / 2 / std::tan(0.5235988f / 2) * 1.2f - 0.7f;
    m_oView.m_bDrawSkeleton = false;
  }
  // The player loaded the first entry of its list: the animation found last
  // (each goes in at the top), the real walk of 73 frames.
  ASSERT_EQ(m_oView.getAnimationFrameCount(), 73u);
  settle();

  // The same vertices drawn without skinning.
  {
    auto lock = m_oView.lockFrame();
    m_oView.m_aModels[0].m_nStatic = 1;
  }
  const picture still = capture("unskinned");
  {
    auto lock = m_oView.lockFrame();
    m_oView.m_aModels[0].m_nStatic = 0;
  }
  RECT rcStill;
  const size_t nDrawn = still.drawn(rcStill);
  ASSERT_GT(nDrawn, 5000u) << "the character is not in view";

  struct pose_case {
    const char* name;
    const char* entry;
  };
  // The bind pose, and the real animation paused at its first frame (the
  // skeleton was made from that frame).
  for (const pose_case& pc : {pose_case{"bind_pose", PLAYER_BIND_POSE_ENTRY}, pose_case{"walk_frame0", "walk.anim"}}) {
    SCOPED_TRACE(pc.name);
    HWND hAnims = player->m_oAnimations.getHWND();
    if (std::string(pc.entry) == PLAYER_BIND_POSE_ENTRY) {
      // The last entry of the list.
      SendMessageA(hAnims, CB_SETCURSEL, SendMessageA(hAnims, CB_GETCOUNT, 0, 0) - 1, 0);
    } else {
      for (pack_file_node* node : player->m_vecCompatible)
        if (node->m_strFileName == pc.entry) player->m_oAnimations.selectItem(node);
    }
    SendMessageA(player->m_oSkeletons.getHWND(), CB_SETCURSEL, 0, 0);
    SendMessageA(player->getHWND(), WM_COMMAND, MAKEWPARAM(IDC_PLAYER_ANIMATIONS, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(player->m_oAnimations.getHWND()));
    ASSERT_GE(m_oView.getAnimationFrameCount(), 1u);
    settle();
    const picture skinned = capture(pc.name);
    RECT rc;
    skinned.drawn(rc);
    EXPECT_NEAR(rc.left, rcStill.left, 3);
    EXPECT_NEAR(rc.right, rcStill.right, 3);
    EXPECT_NEAR(rc.top, rcStill.top, 3);
    EXPECT_NEAR(rc.bottom, rcStill.bottom, 3);
    EXPECT_LT(skinned.differences(still), nDrawn / 100) << "the skinned character is distorted";
  }

  // Playing, the character moves away from its first frame: the view plays
  // by the test's clock, which moves on by half the animation once a frame
  // has started the animation again from the paused frame.
  {
    auto lock = m_oView.lockFrame();
    m_oView.m_oAnimSkeleton.m_fnNow = [this] { return m_fNow.load(); };
  }
  player->m_oPlay.click();
  ASSERT_EQ(m_oView.m_oAnimSkeleton.m_nState, skeleton_pose::STATE_PLAYING);
  settle();
  {
    auto lock = m_oView.lockFrame();
    ASSERT_NE(m_oView.m_oAnimSkeleton.getAnimation(), nullptr);
    m_fNow = m_fNow + m_oView.m_oAnimSkeleton.getAnimation()->m_fDuration / 2;
  }
  settle();
  const picture moving = capture("walk_playing");
  EXPECT_GT(moving.differences(still), nDrawn / 20) << "the animation does not move the character";
  EXPECT_TRUE(m_oBoxes.texts().empty()) << m_oBoxes.texts().front();
}
