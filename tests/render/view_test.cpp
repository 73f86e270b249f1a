// The 3D view under Wine: opening, drawing and closing, what a frame shows,
// and how keys and the mouse move the camera and the lights.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include "formats/rmv2_file.h"
#include "foundation/log_file.h"
#include "render/d3d_window.h"
#include "pack/path_node.h"
#include "render/playback_box.h"
#include "render/vmd_tree_view.h"
#include "tests/gui/gui_test_util.h"
#include "tests/render/anim_fixtures.h"
#include "tests/render/png_writer.h"
#include "tests/render/render_test_util.h"

using namespace rtest;
using namespace DirectX;

namespace {

const u8 kRed[4] = {255, 0, 0, 255};

// The frame's pixels with helpers to read them.
struct frame {
  std::vector<u32> px;
  u32 w = 0, h = 0;
  u32 at(u32 x, u32 y) const { return px[static_cast<size_t>(y) * w + x]; }
  static int r(u32 p) { return (p >> 16) & 0xFF; }
  static int g(u32 p) { return (p >> 8) & 0xFF; }
  static int b(u32 p) { return p & 0xFF; }
  // The clear colour (0.02, 0.02, 0.03) as the sRGB target stores it.
  static bool isBackground(u32 p) { return std::abs(r(p) - 39) < 10 && std::abs(g(p) - 39) < 10 && std::abs(b(p) - 48) < 10; }
  // Bounding rectangle of the pixels that are not background; false if none.
  bool drawnRect(RECT& rc) const {
    rc = RECT{static_cast<LONG>(w), static_cast<LONG>(h), -1, -1};
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x)
        if (!isBackground(at(x, y))) {
          rc.left = std::min<LONG>(rc.left, x);
          rc.top = std::min<LONG>(rc.top, y);
          rc.right = std::max<LONG>(rc.right, x);
          rc.bottom = std::max<LONG>(rc.bottom, y);
        }
    return rc.right >= 0;
  }
  int brightness(const RECT& rc) const {
    long long sum = 0, n = 0;
    for (LONG y = rc.top; y <= rc.bottom; ++y)
      for (LONG x = rc.left; x <= rc.right; ++x) {
        u32 p = at(x, y);
        sum += r(p) + g(p) + b(p);
        ++n;
      }
    return n ? static_cast<int>(sum / n) : 0;
  }
};

XMMATRIX loadTransposed(const XMFLOAT4X4& m) { return XMMatrixTranspose(XMLoadFloat4x4(&m)); }

// Where the frame's matrices put the corners of a box (min x, y, z, max x, y, z).
RECT projectBox(const f32 box[6], u32 w, u32 h) {
  const ModelViewProjectionConstantBuffer& c = g_oMVPConstants;
  XMMATRIX m = loadTransposed(c.rot_y) * loadTransposed(c.rot_x) * loadTransposed(c.mWorld) *
               loadTransposed(c.View) * loadTransposed(c.Projection);
  RECT rc{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
  for (int i = 0; i < 8; ++i) {
    XMVECTOR p = XMVector3TransformCoord(
        XMVectorSet(box[i & 1 ? 3 : 0], box[i & 2 ? 4 : 1], box[i & 4 ? 5 : 2], 1), m);
    const LONG x = static_cast<LONG>((XMVectorGetX(p) + 1) * 0.5f * w);
    const LONG y = static_cast<LONG>((1 - XMVectorGetY(p)) * 0.5f * h);
    rc.left = std::min(rc.left, x);
    rc.right = std::max(rc.right, x);
    rc.top = std::min(rc.top, y);
    rc.bottom = std::max(rc.bottom, y);
  }
  return rc;
}

class view_test : public gtest_gui::gui_test {
protected:
  void SetUp() override {
    gui_test::SetUp();
    m_strLog = m_oDir / "log.txt";
    g_oLog.setPath(m_strLog);
  }
  void TearDown() override {
    if (m_oView.getHWND()) close(m_oView);
    gui_test::TearDown();
  }

  void open(d3d_window& v, rmv2_file* model) {
    ASSERT_TRUE(v.GFXinit(nullptr, model)) << getLastError();
    ASSERT_TRUE(gtest_gui::pumpUntil([&] { return v.m_nFrameCount >= 2; })) << "no frame drawn";
  }
  // Closes through the close box: the window stays until the helper is done.
  void close(d3d_window& v) {
    HWND h = v.getHWND();
    SendMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(h); }));
  }
  frame capture(d3d_window& v) {
    frame f;
    EXPECT_TRUE(v.captureFrame(f.px, f.w, f.h));
    return f;
  }

  vtest::temp_dir m_oDir{"render_view"};
  std::string m_strLog;
  box_recorder m_oBoxes;
  // The archives a test mounts outlive the view, which may still hold their
  // entries until it closes (in TearDown).
  mounted_archives archives;
  d3d_window m_oView;
};

// A static square model of two groups-worth of texture: left half red, right
// half green, so what is drawn shows the texture's layout.
std::unique_ptr<rmv2_file> squareModel(u32 version = 7, u16 format = 0, u32 stride = 32, f32 half = 0.1f) {
  rmv2_model_desc desc;
  desc.version = version;
  desc.skeleton = "";
  desc.lods.push_back({squareGroup(format, stride, half, "a")});
  return parseModel(buildModel(desc));
}

// A group shaped as a rectangle in the plane z, textured with name's maps.
rmv2_group_desc rectGroup(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, const std::string& name, u16 format = 0) {
  rmv2_group_desc g = squareGroup(format, 32, 1, name);
  g.vertexBytes.clear();
  const f32 xs[4] = {x0, x1, x0, x1};
  const f32 ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    vertex_values v;
    v.x = xs[i];
    v.y = ys[i];
    v.z = z;
    v.u = i % 2 ? 1.0f : 0.0f;
    v.v = i / 2 ? 1.0f : 0.0f;
    appendVertex(g.vertexBytes, format, 32, v);
  }
  const f32 box[6] = {x0, y0, z, x1, y1, z};
  for (int k = 0; k < 6; ++k) g.bbox[k] = box[k];
  return g;
}

std::string animBytes(const anim_desc& d) {
  const std::vector<u8> b = buildAnim(d);
  return std::string(b.begin(), b.end());
}

bool isIdentity(const XMFLOAT4X4& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

packtest::archive splitTextureArchive() {
  std::vector<u8> texels;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const u8 red[4] = {230, 20, 20, 255}, green[4] = {20, 230, 20, 255};
      texels.insert(texels.end(), x < 4 ? red : green, (x < 4 ? red : green) + 4);
    }
  packtest::archive a;
  a.entries = textureEntries({"a"}, kRed);
  a.entries[0].data = makeDdsTexels(8, 8, kFormatRgbaSrgb, texels);
  return a;
}

}  // namespace

// The top-level windows of this process, hidden ones included.
static size_t processWindows() {
  size_t n = 0;
  EnumWindows(
      [](HWND hWnd, LPARAM p) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(hWnd, &pid);
        if (pid == GetCurrentProcessId()) ++*reinterpret_cast<size_t*>(p);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&n));
  return n;
}

TEST_F(view_test, OpensDrawsAndClosesThreeTimesWithAndWithoutAModel) {
  size_t nWindowsAfterFirst = 0;
  archives.add("t.pack", splitTextureArchive());
  ASSERT_TRUE(archives.mount());
  auto model = squareModel();
  ASSERT_NE(model, nullptr);
  for (rmv2_file* m : {static_cast<rmv2_file*>(nullptr), model.get()}) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string(m ? "model, " : "no model, ") + "opening " + std::to_string(i + 1));
      ASSERT_NO_FATAL_FAILURE(open(m_oView, m));
      EXPECT_TRUE(g_bRenderLoop);
      EXPECT_TRUE(m_oView.m_bOpen);
      EXPECT_EQ(m_oView.m_aModels[0].getMeshCount(), m ? 1u : 0u);
      // The largest sample count up to 8 that the device supports; one on a
      // software renderer, where each sample costs as much as a pixel.
      if (m_oView.m_bSoftwareRenderer) {
        EXPECT_EQ(m_oView.m_nSampleCount, 1u);
        // Nor anisotropic filtering (up to 16 samples a pixel on a model seen
        // from afar).
        D3D11_SAMPLER_DESC d{};
        m_oView.m_aSamplers[0]->GetDesc(&d);
        EXPECT_EQ(d.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
      }
      for (UINT n = m_oView.m_nSampleCount * 2; n <= 8 && !m_oView.m_bSoftwareRenderer; n *= 2) {
        UINT levels = 0;
        m_oView.m_spoDevice->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, n, &levels);
        EXPECT_EQ(levels, 0u) << n << " samples are supported";
      }
      frame f = capture(m_oView);
      ASSERT_GT(f.w, 0u);
      EXPECT_EQ(!frame::isBackground(f.at(f.w / 2, f.h / 2)), m != nullptr);
      EXPECT_TRUE(frame::isBackground(f.at(2, 2)));
      // The close box: the first WM_CLOSE only starts the helper.
      HWND h = m_oView.getHWND();
      HWND hPlayer = m_oView.m_poPlaybackBox->getHWND();
      playback_box* poPlayer = m_oView.m_poPlaybackBox;
      SendMessageA(h, WM_CLOSE, 0, 0);
      EXPECT_TRUE(IsWindow(h));
      EXPECT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(h); }));
      EXPECT_FALSE(g_bRenderLoop);
      EXPECT_FALSE(m_oView.m_bOpen);
      EXPECT_EQ(m_oView.m_spoDevice, nullptr);
      EXPECT_EQ(g_pMVPConstantBuffer, nullptr);
      EXPECT_FALSE(m_oView.m_oRenderThread.isRunning());
      // The player's window went with the view's; the object stays.
      EXPECT_FALSE(IsWindow(hPlayer));
      EXPECT_EQ(m_oView.m_poPlaybackBox, poPlayer);
      EXPECT_EQ(g_poPlaybackBox, poPlayer);
      // Nothing the opening made stays behind: no window of the process (a
      // hidden one of the renderer's included) is left over from it.
      if (m == nullptr && i == 0) nWindowsAfterFirst = processWindows();
      else EXPECT_EQ(processWindows(), nWindowsAfterFirst);
    }
  }
  EXPECT_TRUE(m_oBoxes.texts().empty()) << m_oBoxes.texts().front();

  // The main window's way at shutdown: close and wait, no message loop.
  ASSERT_NO_FATAL_FAILURE(open(m_oView, model.get()));
  m_oView.processClose();
  EXPECT_TRUE(m_oView.waitClosed(gtest_gui::kGenerousMs));
  EXPECT_EQ(m_oView.getHWND(), nullptr);
  gtest_gui::drainQueue();

  // The log shows the opening steps in order.
  const std::string log = vtest::readFile(m_strLog);
  size_t pos = 0;
  for (const char* line : {"D3dWindow:GFXinit: Create VienAndPerspective Matrices",
                           "D3dWindow:GFXinit: Create D3D Device: SUCCESS", "D3dWindow:GFXinit: Loading Mesh: SUCESSS!",
                           "D3dWindow:GFXinit: Create Cube Maps: Success!",
                           "D3dWindow:GFXinit: Create Index Buffer for oAnimation. SUCCESS.", "Create Render Thread",
                           "DirectX INIT successful!!"}) {
    pos = log.find(line, pos);
    EXPECT_NE(pos, std::string::npos) << line;
    if (pos == std::string::npos) break;
  }
}

TEST_F(view_test, ModelIsDrawnTexturedAndLitWhereItsBoxSays) {
  archives.add("t.pack", splitTextureArchive());
  ASSERT_TRUE(archives.mount());
  auto model = squareModel();
  ASSERT_NE(model, nullptr);
  ASSERT_NO_FATAL_FAILURE(open(m_oView, model.get()));

  frame f = capture(m_oView);
  writePng(std::string(VANDRAKE_TEST_OUTPUT) + "/view_square.png", f.px, f.w, f.h);
  RECT drawn{};
  ASSERT_TRUE(f.drawnRect(drawn));
  const RECT box = projectBox(model->getGroup(0, 0)->m_fBoundingBox, f.w, f.h);
  EXPECT_NEAR(drawn.left, box.left, 3);
  EXPECT_NEAR(drawn.right, box.right, 3);
  EXPECT_NEAR(drawn.top, box.top, 3);
  EXPECT_NEAR(drawn.bottom, box.bottom, 3);

  // Textured: one half of the square red, the other green.
  const u32 y = (drawn.top + drawn.bottom) / 2;
  const u32 left = f.at(drawn.left + (drawn.right - drawn.left) / 4, y);
  const u32 right = f.at(drawn.right - (drawn.right - drawn.left) / 4, y);
  const bool leftRed = frame::r(left) > frame::g(left) + 20;
  const bool rightRed = frame::r(right) > frame::g(right) + 20;
  const bool leftGreen = frame::g(left) > frame::r(left) + 20;
  const bool rightGreen = frame::g(right) > frame::r(right) + 20;
  EXPECT_TRUE((leftRed && rightGreen) || (leftGreen && rightRed))
      << std::hex << left << " " << right;

  // Lit: without light the square goes dark.
  const int lit = f.brightness(drawn);
  {
    auto lock = m_oView.lockFrame();
    g_oLightConstants.light[0].radiannce = 0;
    g_oLightConstants.light[0].ambientFactor = 0;
  }
  frame dark = capture(m_oView);
  EXPECT_LT(dark.brightness(drawn) + 20, lit);
  {
    auto lock = m_oView.lockFrame();
    g_oLightConstants.light[0].radiannce = 1;
    g_oLightConstants.light[0].ambientFactor = 1;
  }

  // The alternate shader draws the square without its texture: grey.
  SendMessageA(m_oView.getHWND(), WM_KEYDOWN, 'C', 0);
  frame alt = capture(m_oView);
  const u32 p = alt.at((drawn.left + drawn.right) / 2, y);
  EXPECT_FALSE(frame::isBackground(p));
  EXPECT_NEAR(frame::r(p), frame::g(p), 12);
  SendMessageA(m_oView.getHWND(), WM_KEYDOWN, 'C', 0);
}

TEST_F(view_test, ModelsOfEveryVersionAndFormatAreDrawn) {
  const struct {
    u16 format;
    u32 stride;
  } formats[] = {{0, 32}, {1, 20}, {3, 28}, {4, 32}, {5, 20}, {6, 32}, {7, 28}};
  archives.add("t.pack", splitTextureArchive());
  ASSERT_TRUE(archives.mount());
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  for (u32 version : {5u, 6u, 7u, 8u})
    for (const auto& fm : formats) {
      SCOPED_TRACE("version " + std::to_string(version) + ", format " + std::to_string(fm.format));
      auto model = squareModel(version, fm.format, fm.stride);
      ASSERT_NE(model, nullptr);
      EXPECT_TRUE(m_oView.setModel(model.get()));
      frame f = capture(m_oView);
      RECT drawn{};
      ASSERT_TRUE(f.drawnRect(drawn));
      const RECT box = projectBox(model->getGroup(0, 0)->m_fBoundingBox, f.w, f.h);
      EXPECT_NEAR(drawn.left, box.left, 3);
      EXPECT_NEAR(drawn.bottom, box.bottom, 3);
      m_oView.forgetModel(model.get());
      EXPECT_EQ(m_oView.m_poRMV2File, nullptr);
      EXPECT_EQ(m_oView.m_aModels[0].getMeshCount(), 0u);
    }
}

// Another model opened while the view is open: one of the skeleton id the
// view's model was built for last is rebuilt and drawn at once; one of
// another skeleton id only empties the view until it is opened again. The
// animation, the player's lists and the camera stay as they were.
TEST_F(view_test, AnotherModelIsRebuiltOnlyForTheSkeletonItWasBuiltFor) {
  packtest::archive a = splitTextureArchive();
  a.entries.push_back({"animations\\skeletons\\humanoid01.anim", animBytes(chainSkeleton())});
  a.entries.push_back({"animations\\walk.anim", animBytes(chainAnimation(30))});
  archives.add("t.pack", a);
  ASSERT_TRUE(archives.mount());
  rmv2_model_desc da, db, dc;
  da.skeleton = db.skeleton = "humanoid01";
  dc.skeleton = "horse01";
  da.lods.push_back({squareGroup(4, 32, 0.1f, "a")});
  db.lods.push_back({rectGroup(-0.15f, -0.05f, 0.15f, 0.05f, 0, "a", 4)});
  dc.lods.push_back({squareGroup(4, 32, 0.1f, "a")});
  auto ma = parseModel(buildModel(da)), mb = parseModel(buildModel(db)), mc = parseModel(buildModel(dc));
  ASSERT_TRUE(ma && mb && mc);
  ASSERT_NO_FATAL_FAILURE(open(m_oView, ma.get()));
  ASSERT_NE(m_oView.m_poPlaybackBox, nullptr);
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return m_oView.m_poPlaybackBox->listsComplete(); }));
  const LRESULT nAnimations = SendMessageA(m_oView.m_poPlaybackBox->m_oAnimations.getHWND(), CB_GETCOUNT, 0, 0);
  EXPECT_GT(nAnimations, 0);
  // The bind pose (the skeleton file as its animation): the models are
  // drawn where they lie.
  pack_file_node* poSkeleton = pack_file::sm_poPathTree->getNodeFromInternalPath("animations/skeletons/humanoid01.anim");
  m_oView.loadSkeletonAndAnimation("", "", poSkeleton, poSkeleton);
  ASSERT_EQ(m_oView.getAnimationFrameCount(), 1u);
  // The frames pose the bones from now on.
  const u32 nFrames = m_oView.m_nFrameCount;
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return m_oView.m_nFrameCount > nFrames + 2; }));
  // The pictures show the model alone (S: no skeleton).
  SendMessageA(m_oView.getHWND(), WM_KEYDOWN, 'S', 0);
  ASSERT_FALSE(m_oView.m_bDrawSkeleton);
  SendMessageA(m_oView.getHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<short>(-120)), 0);
  ASSERT_FLOAT_EQ(m_oView.m_fZoom, 0.08f);

  struct step {
    const char* what;
    rmv2_file* model;
    bool shown;
    bool wide;
  };
  // The drawable keeps the skeleton id of its last build: after horse01 was
  // turned away, a humanoid01 model is drawn again.
  const step steps[] = {{"same skeleton, a wide model", mb.get(), true, true},
                        {"another skeleton", mc.get(), false, false},
                        {"the first skeleton again", ma.get(), true, false},
                        {"another skeleton again", mc.get(), false, false}};
  for (const step& st : steps) {
    SCOPED_TRACE(st.what);
    EXPECT_EQ(m_oView.setModel(st.model), st.shown);
    EXPECT_TRUE(m_oView.m_bReady);
    EXPECT_EQ(m_oView.m_poRMV2File, st.model);
    EXPECT_EQ(m_oView.m_aModels[0].getMeshCount(), st.shown ? 1u : 0u);
    EXPECT_EQ(m_oView.m_aModels[0].m_strSkeletonId, "humanoid01");
    frame f = capture(m_oView);
    RECT drawn{};
    const bool any = f.drawnRect(drawn);
    EXPECT_EQ(any && !frame::isBackground(f.at(f.w / 2, f.h / 2)), st.shown);
    if (st.wide) {
      EXPECT_GT(drawn.right - drawn.left, 2 * (drawn.bottom - drawn.top));
    }
    // Nothing else changes.
    EXPECT_EQ(m_oView.getAnimationFrameCount(), 1u);
    EXPECT_TRUE(m_oView.m_oAnimSkeleton.m_bLoaded);
    EXPECT_FALSE(isIdentity(g_oMVPConstants.inverse[1]));
    EXPECT_EQ(SendMessageA(m_oView.m_poPlaybackBox->m_oAnimations.getHWND(), CB_GETCOUNT, 0, 0), nAnimations);
    EXPECT_FLOAT_EQ(m_oView.m_fZoom, 0.08f);
  }
  EXPECT_TRUE(m_oBoxes.texts().empty()) << m_oBoxes.texts().front();

  // Opened again, the view draws the model it was given.
  close(m_oView);
  ASSERT_NO_FATAL_FAILURE(open(m_oView, mc.get()));
  EXPECT_EQ(m_oView.m_aModels[0].getMeshCount(), 1u);
  EXPECT_EQ(m_oView.m_aModels[0].m_strSkeletonId, "horse01");
  frame f = capture(m_oView);
  EXPECT_FALSE(frame::isBackground(f.at(f.w / 2, f.h / 2)));
}

// Loading a skeleton with fewer bones than the one before, and closing the
// view, leave no bone matrix of the earlier skeleton behind.
TEST_F(view_test, BoneMatricesOfAnEarlierSkeletonGo) {
  packtest::archive a;
  std::vector<std::pair<std::string, i32>> bones;
  std::vector<std::vector<f32>> trans;
  std::vector<std::vector<i16>> rots;
  for (int i = 0; i < 6; ++i) {
    bones.push_back({"b" + std::to_string(i), i - 1});
    trans.push_back({0.1f * i, 0.2f, 0});
    rots.push_back({0, 0, kHalfSqrt2, kHalfSqrt2});
  }
  anim_desc big = skeletonDesc(bones, trans, rots);
  big.skeleton = "big01";
  anim_desc bigWalk = chainAnimation(10);
  bigWalk.skeleton = "big01";
  bigWalk.bones = bones;
  bigWalk.transMap = {0, NONE, NONE, NONE, NONE, NONE};
  bigWalk.rotMap = {0, NONE, NONE, NONE, NONE, NONE};
  a.entries = {{"animations\\skeletons\\big01.anim", animBytes(big)},
               {"animations\\big_walk.anim", animBytes(bigWalk)},
               {"animations\\skeletons\\humanoid01.anim", animBytes(chainSkeleton())},
               {"animations\\walk.anim", animBytes(chainAnimation(30))}};
  archives.add("s.pack", a);
  ASSERT_TRUE(archives.mount());
  auto node = [](const char* p) { return pack_file::sm_poPathTree->getNodeFromInternalPath(p); };
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  m_oView.loadSkeletonAndAnimation("", "", node("animations/skeletons/big01.anim"), node("animations/big_walk.anim"));
  ASSERT_EQ(m_oView.getAnimationFrameCount(), 10u);
  EXPECT_TRUE(gtest_gui::pumpUntil([&] { return !isIdentity(g_oMVPConstants.inverse[5]); }));
  m_oView.loadSkeletonAndAnimation("", "", node("animations/skeletons/humanoid01.anim"), node("animations/walk.anim"));
  ASSERT_EQ(m_oView.getAnimationFrameCount(), 30u);
  const u32 frames = m_oView.m_nFrameCount;
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return m_oView.m_nFrameCount > frames + 2; }));
  {
    auto lock = m_oView.lockFrame();
    EXPECT_FALSE(isIdentity(g_oMVPConstants.inverse[1]));
    for (u32 i = 3; i < 6; ++i) {
      EXPECT_TRUE(isIdentity(g_oMVPConstants.tranforms[i])) << i;
      EXPECT_TRUE(isIdentity(g_oMVPConstants.inverse[i])) << i;
    }
  }
  close(m_oView);
  for (u32 i = 0; i < MAX_BONE_MATRICES; ++i)
    ASSERT_TRUE(isIdentity(g_oMVPConstants.tranforms[i]) && isIdentity(g_oMVPConstants.inverse[i])) << i;
}

// Loading a skeleton and an animation answers what happened: true when both
// were read, else false with the reason (an entry whose archive is gone, bytes
// that are no animation, a skeleton that cannot be read, a closed view).
TEST_F(view_test, LoadingASkeletonAndAnimationAnswersWhatHappened) {
  packtest::archive a;
  a.entries = {{"animations\\skeletons\\humanoid01.anim", animBytes(chainSkeleton())},
               {"animations\\skeletons\\junk01.anim", "junk"},
               {"animations\\walk.anim", animBytes(chainAnimation(30))},
               {"animations\\junk.anim", "junk"}};
  archives.add("l.pack", a);
  ASSERT_TRUE(archives.mount());
  auto node = [](const char* p) { return pack_file::sm_poPathTree->getNodeFromInternalPath(p); };
  pack_file_node gone = *node("animations/walk.anim");
  gone.m_strPackPath = m_oDir / "gone.pack";
  struct load_case {
    pack_file_node* skeleton;
    pack_file_node* animation;
    const char* reason;  // null: loaded
    u32 frames;
  };
  const load_case cases[] = {
      {node("animations/skeletons/humanoid01.anim"), node("animations/walk.anim"), nullptr, 30},
      {node("animations/skeletons/humanoid01.anim"), &gone, "cannot open walk.anim in ", 0},
      {node("animations/skeletons/humanoid01.anim"), node("animations/junk.anim"), "truncated header", 0},
      {node("animations/skeletons/junk01.anim"), node("animations/walk.anim"), "truncated header", 0},
      {&gone, node("animations/walk.anim"), "cannot open walk.anim in ", 0},
  };
  d3d_window closed;
  clearLastError();
  EXPECT_FALSE(closed.loadSkeletonAndAnimation("", "", cases[0].skeleton, cases[0].animation));
  EXPECT_NE(getLastError().find("the view is not open"), std::string::npos) << getLastError();
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  for (const load_case& c : cases) {
    clearLastError();
    const bool bLoaded = m_oView.loadSkeletonAndAnimation("", "", c.skeleton, c.animation);
    EXPECT_EQ(bLoaded, c.reason == nullptr) << c.animation->m_strFileName;
    if (c.reason) {
      EXPECT_NE(getLastError().find(c.reason), std::string::npos) << getLastError();
    }
    EXPECT_EQ(m_oView.getAnimationFrameCount(), c.frames) << c.animation->m_strFileName;
  }
}

// Opening the view selects the player's first skeleton, then its first
// animation, which loads both; also when the archives hold no skeleton for
// the model, the animation list shows its first entry chosen.
TEST_F(view_test, OpeningSelectsThePlayersFirstSkeletonAndAnimation) {
  for (bool bSkeleton : {true, false}) {
    SCOPED_TRACE(bSkeleton ? "with its skeleton" : "without a skeleton");
    packtest::archive a;
    if (bSkeleton) a.entries.push_back({"animations\\skeletons\\humanoid01.anim", animBytes(chainSkeleton())});
    a.entries.push_back({"animations\\walk.anim", animBytes(chainAnimation(30))});
    mounted_archives mounted;
    mounted.add("a.pack", a);
    ASSERT_TRUE(mounted.mount());
    rmv2_model_desc d;
    d.skeleton = "humanoid01";
    d.lods.push_back({squareGroup(0, 32, 0.1f, "a")});
    auto model = parseModel(buildModel(d));
    ASSERT_NE(model, nullptr);
    ASSERT_NO_FATAL_FAILURE(open(m_oView, model.get()));
    playback_box* p = m_oView.m_poPlaybackBox;
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(gtest_gui::pumpUntil([&] { return p->listsComplete(); }));
    EXPECT_EQ(SendMessageA(p->m_oSkeletons.getHWND(), CB_GETCURSEL, 0, 0), bSkeleton ? 0 : CB_ERR);
    EXPECT_EQ(SendMessageA(p->m_oAnimations.getHWND(), CB_GETCURSEL, 0, 0), 0);
    // The list's first entry (the animation found last: each goes in at the
    // top; the skeleton's own file is an animation of it too) is loaded only
    // on a skeleton.
    EXPECT_EQ(m_oView.getAnimationFrameCount() > 0, bSkeleton);
    close(m_oView);
  }
}

// Everything the view's threads use outlives them: it is laid out before the
// thread objects and so destroyed after them.
TEST(view_members, WhatTheThreadsUseIsDestroyedAfterThem) {
  d3d_window v;
  const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  const uintptr_t nFirstThread = std::min(at(&v.m_oRenderThread), at(&v.m_oCloseThread));
  auto lock = v.lockFrame();
  const std::pair<const char*, const void*> used[] = {
      {"frame lock", lock.mutex()},   {"textures", &v.m_oTextures},      {"models", &v.m_aModels[0]},
      {"variant", &v.m_oVariant},     {"cubes", &v.m_oIrradianceCube},   {"skeletons", &v.m_oAnimSkeleton},
      {"player", &v.m_poPlaybackBox}, {"device", std::addressof(v.m_spoDevice)},        {"tree", &v.m_oTree}};
  for (const auto& u : used) EXPECT_LT(at(u.second), nFirstThread) << u.first;
}

namespace held_frame {
std::atomic<bool> g_bHold{false};
std::atomic<bool> g_bHeld{false};
std::atomic<bool> g_bAnswered{false};
HANDLE g_hGo = nullptr;
}  // namespace held_frame

// A view whose next frame, once asked, waits until the test lets it go and
// then waits for the window's thread (as a Present may).
struct waiting_view : d3d_window {
  int updateAnimation() override {
    using namespace held_frame;
    if (g_bHold.exchange(false)) {
      g_bHeld = true;
      WaitForSingleObject(g_hGo, INFINITE);
      SendMessageA(getHWND(), WM_NULL, 0, 0);
      g_bAnswered = true;
    }
    return d3d_window::updateAnimation();
  }
};

// Destroying an open view while its frame waits for the window's thread: the
// destructor takes what that thread is sent meanwhile and returns only once
// the render thread has ended.
TEST_F(view_test, DestroyingTheViewJoinsAFrameThatWaitsForTheWindowsThread) {
  using namespace held_frame;
  g_hGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_bHeld = g_bAnswered = false;
  auto* v = new waiting_view;
  ASSERT_NO_FATAL_FAILURE(open(*v, nullptr));
  HANDLE hRender = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), v->m_oRenderThread.getHandle(), GetCurrentProcess(), &hRender,
                              SYNCHRONIZE, FALSE, 0));
  g_bHold = true;
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return g_bHeld.load(); }));
  SetEvent(g_hGo);
  delete v;
  EXPECT_TRUE(g_bAnswered);
  EXPECT_EQ(WaitForSingleObject(hRender, 0), WAIT_OBJECT_0);
  CloseHandle(hRender);
  CloseHandle(g_hGo);
}

// A renderer that never finishes a frame: the frame's query never answers,
// and the drawing thread's wait for it has no end of its own. The stand-in is
// a member, so it holds through the view's end.
void stallFrames(d3d_window& v) {
  v.m_fnFrameDrawn = [] { return false; };
  v.m_nFrameDrawnMilliseconds = INFINITE;
}

// A frame that the renderer never finishes holds neither the view's close
// nor its end with the program: the drawing thread stops when asked, and the
// rest goes on.
TEST_F(view_test, AFrameThatNeverCompletesHoldsNeitherTheCloseNorTheEnd) {
  auto* v = new d3d_window;
  stallFrames(*v);
  ASSERT_TRUE(v->GFXinit(nullptr, nullptr)) << getLastError();
  // The first frame is presented and never drawn: no second one comes.
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return v->m_nFrameCount >= 1; })) << "no frame drawn";
  HWND h = v->getHWND();
  SendMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(h); })) << "the close waited for the frame";
  EXPECT_EQ(v->m_nFrameCount, 1u);
  EXPECT_EQ(v->m_spoDevice, nullptr);

  // The program's end with the view open: the view is destroyed, its
  // drawing thread joined (one that did not stop would end the process).
  ASSERT_TRUE(v->GFXinit(nullptr, nullptr)) << getLastError();
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return v->m_nFrameCount >= 1; })) << "no frame drawn";
  HANDLE hRender = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), v->m_oRenderThread.getHandle(), GetCurrentProcess(), &hRender,
                              SYNCHRONIZE, FALSE, 0));
  delete v;
  EXPECT_EQ(WaitForSingleObject(hRender, 0), WAIT_OBJECT_0);
  CloseHandle(hRender);
}

namespace stuck_frame {
std::atomic<bool> g_bStick{false};
std::atomic<bool> g_bStuck{false};
HANDLE g_hRelease = nullptr;
DWORD g_nStuckMilliseconds = 300000;
}  // namespace stuck_frame

// A view whose next frame, once asked, stays inside the frame (holding the
// frame lock, as a Present that does not return does) until the test lets it
// go, g_nStuckMilliseconds at most.
struct stuck_view : d3d_window {
  int updateAnimation() override {
    using namespace stuck_frame;
    if (g_bStick.exchange(false)) {
      g_bStuck = true;
      WaitForSingleObject(g_hRelease, g_nStuckMilliseconds);
      g_bStuck = false;
    }
    return d3d_window::updateAnimation();
  }
};

// A frame that does not end holds no operation of the window's thread for
// good: opening a model, a key, a tick, loading an animation and the close
// box each come back while the frame is still inside (for five minutes at
// most), without changing what the frame uses.
TEST_F(view_test, AFrameThatDoesNotEndHoldsNoOperationOfTheWindowsThread) {
  using namespace stuck_frame;
  g_hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_nStuckMilliseconds = 300000;
  auto model = squareModel();
  ASSERT_NE(model, nullptr);
  auto* v = new stuck_view;
  ASSERT_NO_FATAL_FAILURE(open(*v, nullptr));
  HWND h = v->getHWND();
  g_bStick = true;
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return g_bStuck.load(); }));

  EXPECT_FALSE(v->setModel(model.get()));
  EXPECT_TRUE(g_bStuck) << "opening a model waited for the frame";
  const bool bSkeleton = v->m_bDrawSkeleton;
  SendMessageA(h, WM_KEYDOWN, 'S', 0);
  EXPECT_EQ(v->m_bDrawSkeleton, bSkeleton);
  vmd_node_info tick;
  tick.m_oTag.m_strModelPath = "units/none.rigid_model_v2";
  EXPECT_FALSE(v->addVariantModel(&tick, -1));
  EXPECT_EQ(tick.m_spoModel, nullptr);
  EXPECT_FALSE(v->loadSkeletonAndAnimation("", "", nullptr, nullptr));
  EXPECT_TRUE(g_bStuck) << "a key, a tick or an animation waited for the frame";
  SendMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(h); }));
  EXPECT_TRUE(g_bStuck) << "the close box waited for the frame";

  // Let go, the frame ends and the drawing thread with it; the objects it
  // used are released with the view.
  SetEvent(g_hRelease);
  EXPECT_TRUE(v->m_oRenderThread.wait(gtest_gui::kGenerousMs));
  delete v;
  CloseHandle(g_hRelease);
}

// Run by ADrawingThreadThatNeverStopsEndsTheProgramWithItsOwnCode in a
// process of its own: the view's end with a frame that never ends.
TEST_F(view_test, DISABLED_EndWithAFrameThatNeverEnds) {
  using namespace stuck_frame;
  g_hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_nStuckMilliseconds = INFINITE;
  auto* v = new stuck_view;
  ASSERT_NO_FATAL_FAILURE(open(*v, nullptr));
  g_bStick = true;
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return g_bStuck.load(); }));
  delete v;
}

// The end of a run whose drawing thread never stops ends the process with
// its own exit code, not the normal end's 4.
TEST(view_end, ADrawingThreadThatNeverStopsEndsTheProgramWithItsOwnCode) {
  wchar_t self[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring line = L"\"" + std::wstring(self) +
                      L"\" --gtest_also_run_disabled_tests --gtest_filter=view_test.DISABLED_EndWithAFrameThatNeverEnds";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  const bool bEnded = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
  if (!bEnded) TerminateProcess(pi.hProcess, 1);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(bEnded) << "the program did not end";
  EXPECT_EQ(code, d3d_window::kStuckThreadExitCode);
  EXPECT_NE(code, 4u);
}

// The camera starts at zero each time the view opens and stays where the user
// put it when a model opens: it looks from (0, 0, -0.7) along +z, so a model
// at the origin is drawn in the middle and one far from it not at all.
TEST_F(view_test, TheCameraStartsAtZeroAndStaysWhenAModelOpens) {
  auto nearModel = squareModel();
  rmv2_model_desc d;
  d.skeleton = "";
  d.lods.push_back({rectGroup(38, 10, 42, 12, 6, "none")});
  auto farModel = parseModel(buildModel(d));
  ASSERT_TRUE(nearModel && farModel);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    ASSERT_NO_FATAL_FAILURE(open(m_oView, nearModel.get()));
    EXPECT_EQ(m_oView.m_fZoom, 0.0f);
    EXPECT_EQ(m_oView.m_fYaw, XM_PI);
    EXPECT_EQ(m_oView.m_fPitch, 0.0f);
    EXPECT_EQ(m_oView.m_fPanX, 0.0f);
    EXPECT_EQ(m_oView.m_fPanY, 0.0f);
    frame f = capture(m_oView);
    RECT drawn{};
    ASSERT_TRUE(f.drawnRect(drawn));
    EXPECT_NEAR((drawn.left + drawn.right) / 2.0f, f.w / 2.0f, 3);
    EXPECT_NEAR((drawn.top + drawn.bottom) / 2.0f, f.h / 2.0f, 3);
    const f32 eye[3] = {g_oMVPConstants.cameraPosition.x, g_oMVPConstants.cameraPosition.y,
                        g_oMVPConstants.cameraPosition.z};
    EXPECT_EQ(eye[0], 0.0f);
    EXPECT_EQ(eye[1], 0.0f);
    EXPECT_FLOAT_EQ(eye[2], -0.7f);

    // Moved by the user, then models opened: the camera stays.
    HWND h = m_oView.getHWND();
    SendMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<short>(-120)), 0);
    SendMessageA(h, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(50, 50));
    SendMessageA(h, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(60, 50));
    SendMessageA(h, WM_MBUTTONUP, 0, MAKELPARAM(60, 50));
    for (rmv2_file* m : {farModel.get(), nearModel.get()}) {
      EXPECT_TRUE(m_oView.setModel(m));
      EXPECT_FLOAT_EQ(m_oView.m_fZoom, 0.08f);
      EXPECT_FLOAT_EQ(m_oView.m_fPanX, 0.1f);
      EXPECT_EQ(m_oView.m_fYaw, XM_PI);
      frame g = capture(m_oView);
      EXPECT_EQ(g.drawnRect(drawn), m == nearModel.get());
    }
    close(m_oView);
  }
}

// A model a group of which lacks its diffuse or normal texture is drawn at
// once with the irradiance shader (none of its textures), without a box; the
// build stops at that group. Each model the view builds gets the shader its
// own textures call for.
TEST_F(view_test, AModelWithoutItsTexturesIsDrawnWithTheIrradianceShaderWithoutABox) {
  archives.add("t.pack", splitTextureArchive());
  ASSERT_TRUE(archives.mount());
  rmv2_model_desc d;
  d.skeleton = "";
  d.lods.push_back({rectGroup(-0.1f, -0.1f, -0.02f, 0.1f, 0, "b"), rectGroup(0.02f, -0.1f, 0.1f, 0.1f, 0, "a")});
  auto partial = parseModel(buildModel(d), "two_parts.rigid_model_v2");
  auto whole = squareModel();
  ASSERT_TRUE(partial && whole);
  // A frame's pixels in the texture's red or green, and those drawn at all.
  auto colours = [&](int& coloured, int& drawnPixels) {
    frame f = capture(m_oView);
    coloured = drawnPixels = 0;
    for (u32 p : f.px) {
      if (frame::isBackground(p)) continue;
      ++drawnPixels;
      if (std::abs(frame::r(p) - frame::g(p)) > 60) ++coloured;
    }
  };
  int coloured = 0, drawnPixels = 0;
  const size_t logBefore = vtest::readFile(m_strLog).size();
  ASSERT_NO_FATAL_FAILURE(open(m_oView, partial.get()));
  EXPECT_TRUE(m_oBoxes.texts().empty()) << m_oBoxes.texts().front();
  EXPECT_EQ(m_oView.m_aModels[0].m_aPixelShaderTable[MODEL_PS_STANDARD], m_oView.m_spoIrradiancePixelShader);
  // Both groups have their buffers; the first group (whose textures are not
  // mounted) ended the build, so the second has no texture either.
  EXPECT_EQ(m_oView.m_aModels[0].getMeshCount(), 2u);
  for (u32 g : {0u, 1u})
    for (u32 e : {TEX_DIFFUSE, TEX_NORMAL}) EXPECT_EQ(m_oView.m_aModels[0].getTextureView(g, e), nullptr);
  // A texture not in the archives ends the build without a message.
  EXPECT_EQ(vtest::readFile(m_strLog).find("textures/b_diffuse.dds", logBefore), std::string::npos);
  colours(coloured, drawnPixels);
  EXPECT_GT(drawnPixels, 500);
  EXPECT_EQ(coloured, 0);

  // The whole model opened while the view is open: drawn with its textures;
  // the partial one again: without.
  for (rmv2_file* m : {whole.get(), partial.get()}) {
    const bool bWhole = m == whole.get();
    SCOPED_TRACE(bWhole ? "whole" : "partial");
    EXPECT_TRUE(m_oView.setModel(m));
    EXPECT_EQ(m_oView.m_aModels[0].m_aPixelShaderTable[MODEL_PS_STANDARD],
              bWhole ? m_oView.m_spoPbrPixelShader : m_oView.m_spoIrradiancePixelShader);
    colours(coloured, drawnPixels);
    EXPECT_GT(drawnPixels, 500);
    if (bWhole) EXPECT_GT(coloured, 500);
    else EXPECT_EQ(coloured, 0);
  }
  EXPECT_TRUE(m_oBoxes.texts().empty()) << m_oBoxes.texts().front();
}

TEST_F(view_test, MouseAndWheelMoveTheCamera) {
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  HWND h = m_oView.getHWND();
  auto wheel = [h](int delta) { SendMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<short>(delta)), 0); };
  wheel(-120);
  EXPECT_FLOAT_EQ(m_oView.m_fZoom, 0.08f);
  wheel(-120);
  EXPECT_FLOAT_EQ(m_oView.m_fZoom, 0.168f);
  wheel(-120);
  EXPECT_FLOAT_EQ(m_oView.m_fZoom, 0.2648f);
  wheel(-60);
  wheel(240);
  EXPECT_FLOAT_EQ(m_oView.m_fZoom, 0.2648f);
  m_oView.m_fZoom = 0.05f;
  wheel(120);
  EXPECT_FLOAT_EQ(m_oView.m_fZoom, -0.035f);
  wheel(120);
  EXPECT_FLOAT_EQ(m_oView.m_fZoom, -0.035f);

  // Left drag: 140 pixels turn the model by one radian, from wherever it was.
  const f32 yaw = m_oView.m_fYaw, pitch = m_oView.m_fPitch;
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(170, 130));
  SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(240, 100));
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(240, 100));
  EXPECT_FLOAT_EQ(m_oView.m_fYaw, yaw + 1.0f);
  EXPECT_FLOAT_EQ(m_oView.m_fPitch, pitch);
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 150));
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(10, 150));
  EXPECT_FLOAT_EQ(m_oView.m_fYaw, yaw + 1.0f);
  EXPECT_FLOAT_EQ(m_oView.m_fPitch, pitch - 1.0f);

  // Middle drag pans by a hundredth per pixel.
  SendMessageA(h, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(50, 50));
  SendMessageA(h, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(75, 40));
  SendMessageA(h, WM_MBUTTONUP, 0, MAKELPARAM(75, 40));
  EXPECT_FLOAT_EQ(m_oView.m_fPanX, 0.25f);
  EXPECT_FLOAT_EQ(m_oView.m_fPanY, -0.1f);

  // Each press shows its drag cursor and keeps the cursor it replaced; each
  // release puts back the one kept last: a middle press during a left drag
  // keeps the hand, and its release shows the hand again.
  const HCURSOR hHand = LoadCursorA(nullptr, IDC_HAND), hMove = LoadCursorA(nullptr, IDC_SIZEALL);
  const HCURSOR hArrow = LoadCursorA(nullptr, IDC_ARROW);
  SetCursor(hArrow);
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(GetCursor(), hHand);
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(GetCursor(), hArrow);
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageA(h, WM_MBUTTONDOWN, MK_LBUTTON | MK_MBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(GetCursor(), hMove);
  SendMessageA(h, WM_MBUTTONUP, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(GetCursor(), hHand);
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  SetCursor(hArrow);
  m_oView.m_fPanX = 0.25f;
  m_oView.m_fPanY = -0.1f;

  // Right drag steers the light; at the client's centre it points straight.
  RECT rc;
  GetClientRect(h, &rc);
  SendMessageA(h, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 1));
  SendMessageA(h, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(rc.right, rc.bottom / 2));
  EXPECT_NEAR(m_oView.m_fLightX, 0.25f, 1e-3f);
  EXPECT_NEAR(m_oView.m_fLightY, 0.0f, 2e-3f);
  // The position over the client width and less one in single precision,
  // the quarter of it in double: at a point where a quotient in double
  // would round to another float.
  const i32 w = m_oView.m_nClientWidth;
  auto lightOf = [w](int x) { return static_cast<f32>((static_cast<f32>(2 * x) / static_cast<f32>(w) - 1.0f) * 0.25); };
  int x = 0;
  while (x < w && lightOf(x) == static_cast<f32>((2.0 * x / w - 1.0) * 0.25)) ++x;
  ASSERT_LT(x, w);
  SendMessageA(h, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(x, rc.bottom / 2));
  EXPECT_EQ(m_oView.m_fLightX, lightOf(x));

  // After a resize the mouse is ignored until a button is pressed.
  SendMessageA(h, WM_SIZE, 0, MAKELPARAM(800, 600));
  const f32 lightX = m_oView.m_fLightX;
  SendMessageA(h, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(1, 1));
  EXPECT_EQ(m_oView.m_fLightX, lightX);
}

TEST_F(view_test, KeysChangeLightsExposureAndModes) {
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  HWND h = m_oView.getHWND();
  Light& l0 = g_oLightConstants.light[0];
  point_light& p1 = g_oLightConstants.light[1].oPointLight;
  struct row {
    UINT key;
    std::function<f32()> value;
    f32 factor;  // the value after the key is value * factor + offset
    f32 offset;
  } rows[] = {
      {VK_PRIOR, [&] { return l0.ambientFactor; }, 1.04f, 0},
      {VK_NEXT, [&] { return l0.ambientFactor; }, 0.96f, 0},
      {VK_END, [&] { return l0.radiannce; }, 0.95f, 0},
      {VK_HOME, [&] { return l0.radiannce; }, 1.05f, 0},
      {VK_LEFT, [&] { return l0.roughnessFactor; }, 0.995f, 0},
      {VK_RIGHT, [&] { return l0.roughnessFactor; }, 1.005f, 0},
      {VK_UP, [&] { return l0.specularFactor; }, 1.05f, 0},
      {VK_DOWN, [&] { return l0.specularFactor; }, 0.95f, 0},
      {'A', [&] { return m_oView.m_fEnvRotation; }, 1, 0.03f},
      {'D', [&] { return m_oView.m_fEnvRotation; }, 1, -0.03f},
      {VK_NUMPAD1, [&] { return p1.position.z; }, 1, 0.05f},
      {VK_NUMPAD7, [&] { return p1.position.z; }, 1, -0.05f},
      {VK_NUMPAD2, [&] { return p1.position.y; }, 1, 0.05f},
      {VK_NUMPAD8, [&] { return p1.position.y; }, 1, -0.05f},
      {VK_NUMPAD6, [&] { return p1.position.x; }, 1, 0.05f},
      {VK_NUMPAD4, [&] { return p1.position.x; }, 1, -0.05f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.key);
    const f32 before = r.value();
    SendMessageA(h, WM_KEYDOWN, r.key, 0);
    EXPECT_NEAR(r.value(), before * r.factor + r.offset, 1e-5f);
  }
  for (UINT k : {'1', '2', '3', '4'}) {
    SendMessageA(h, WM_KEYDOWN, k, 0);
    EXPECT_EQ(g_oLightConstants.debug_flags.smoothness_channel, k - '0');
  }
  // R puts light 0 and the environment back.
  SendMessageA(h, WM_KEYDOWN, 'R', 0);
  EXPECT_EQ(l0.radiannce, 1.0f);
  EXPECT_EQ(l0.roughnessFactor, 1.0f);
  EXPECT_EQ(m_oView.m_fEnvRotation, 0.0f);

  // Toggles.
  struct toggle {
    UINT key;
    std::function<int()> value;
  } toggles[] = {
      {'O', [] { return g_bAutoRotate ? 1 : 0; }},
      {'P', [] { return static_cast<int>(g_oLightConstants.debug_flags.scale_by_one_over_pi); }},
      {'S', [&] { return m_oView.m_bDrawSkeleton ? 1 : 0; }},
      {'T', [] { return g_oLightConstants.show_reflections; }},
      {'C', [&] { return m_oView.m_bAlternateShader ? 1 : 0; }},
  };
  for (const toggle& t : toggles) {
    SCOPED_TRACE(t.key);
    const int before = t.value();
    SendMessageA(h, WM_KEYDOWN, t.key, 0);
    EXPECT_EQ(t.value(), 1 - before);
    SendMessageA(h, WM_KEYDOWN, t.key, 0);
    EXPECT_EQ(t.value(), before);
  }

  // Exposure stays within 0 and 1.
  for (int i = 0; i < 120; ++i) SendMessageA(h, WM_KEYDOWN, 'Y', 0);
  EXPECT_FLOAT_EQ(g_oLightConstants.exposure, 1.0f);
  for (int i = 0; i < 120; ++i) SendMessageA(h, WM_KEYDOWN, 'U', 0);
  EXPECT_FLOAT_EQ(g_oLightConstants.exposure, 0.0f);
  g_oLightConstants.exposure = 0.5f;

  // Space plays and pauses through the player's button of id 1040, which no
  // window shows: the visible play button keeps its text.
  {
    HWND hPlay = GetDlgItem(m_oView.m_poPlaybackBox->getHWND(), 1048);
    ASSERT_NE(nullptr, hPlay);
    char szBefore[16] = {}, szAfter[16] = {};
    GetWindowTextA(hPlay, szBefore, sizeof(szBefore));
    m_oView.m_oAnimSkeleton.m_nState = skeleton_pose::STATE_PAUSED;
    SendMessageA(h, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(m_oView.m_oAnimSkeleton.m_nState, static_cast<u32>(skeleton_pose::STATE_PLAYING));
    SendMessageA(h, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(m_oView.m_oAnimSkeleton.m_nState, static_cast<u32>(skeleton_pose::STATE_PAUSED));
    GetWindowTextA(hPlay, szAfter, sizeof(szAfter));
    EXPECT_STREQ(szBefore, szAfter);
    EXPECT_EQ(nullptr, m_oView.m_poPlaybackBox->getSpaceButton()->getHWND());
  }

  // Auto-rotation grows the angle each frame.
  SendMessageA(h, WM_KEYDOWN, 'O', 0);
  const f32 angle = g_fAutoRotateAngle;
  EXPECT_TRUE(gtest_gui::pumpUntil([&] { return g_fAutoRotateAngle > angle + 0.011f; }));
  SendMessageA(h, WM_KEYDOWN, 'O', 0);
  g_fAutoRotateAngle = 0;
}

TEST_F(view_test, FullScreenAndBackRestoresTheWindow) {
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  HWND h = m_oView.getHWND();
  RECT before;
  GetWindowRect(h, &before);
  const LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
  SendMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0);  // windowed: nothing
  EXPECT_FALSE(m_oView.m_bFullscreen);
  SendMessageA(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_TRUE(m_oView.m_bFullscreen);
  EXPECT_EQ(GetWindowLongPtrA(h, GWL_STYLE) & WS_CAPTION, 0);
  SendMessageA(h, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(m_oView.m_bFullscreen);
  RECT after;
  GetWindowRect(h, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  EXPECT_EQ(GetWindowLongPtrA(h, GWL_STYLE) & ~WS_VISIBLE, style & ~WS_VISIBLE);
}

TEST_F(view_test, ResizingAndMinimisingKeepTheViewDrawing) {
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  HWND h = m_oView.getHWND();
  SetWindowPos(h, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  RECT rc;
  GetClientRect(h, &rc);
  u32 frames = m_oView.m_nFrameCount;
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return m_oView.m_nFrameCount > frames + 2; }));
  frame f = capture(m_oView);
  EXPECT_EQ(f.w, static_cast<u32>(rc.right));
  EXPECT_EQ(f.h, static_cast<u32>(rc.bottom));
  const f32 aspect = static_cast<f32>(rc.right) / rc.bottom;
  // Projection's [1][1] / [0][0] is the aspect (stored transposed).
  EXPECT_NEAR(g_oMVPConstants.Projection.m[1][1] / g_oMVPConstants.Projection.m[0][0], aspect, 1e-3f);

  ShowWindow(h, SW_MINIMIZE);
  gtest_gui::pump(300);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(g_oMVPConstants.Projection.m[r][c]));
  ShowWindow(h, SW_RESTORE);
  frames = m_oView.m_nFrameCount;
  EXPECT_TRUE(gtest_gui::pumpUntil([&] { return m_oView.m_nFrameCount > frames + 2; }));
  frame g = capture(m_oView);
  EXPECT_GT(g.w, 0u);
}

// A view whose shaders cannot be made says so and closes again.
TEST_F(view_test, AFailedCreationShowsAMessageAndClosesTheView) {
  struct failing_view : d3d_window {
    HRESULT createShaders() override {
      setLastError("no shaders here");
      return E_INVALIDARG;
    }
  } v;
  EXPECT_FALSE(v.GFXinit(nullptr, nullptr));
  ASSERT_EQ(m_oBoxes.texts().size(), 1u);
  EXPECT_NE(m_oBoxes.texts()[0].find("Create D3D Device"), std::string::npos) << m_oBoxes.texts()[0];
  EXPECT_EQ(v.getHWND(), nullptr);
  EXPECT_FALSE(v.m_bOpen);
  EXPECT_FALSE(g_bRenderLoop);
  EXPECT_EQ(v.m_spoDevice, nullptr);
  // A second opening while one runs returns at once.
  v.m_bInitializing = true;
  EXPECT_FALSE(v.GFXinit(nullptr, nullptr));
  EXPECT_EQ(v.getHWND(), nullptr);
}

// The real version-7 model, with textures made for its paths, as the view
// shows it; the picture is kept in the test's output folder.
TEST_F(view_test, RealModelScreenshot) {
  std::unique_ptr<rmv2_file> model(new rmv2_file());
  ASSERT_TRUE(model->parseFileFromDisk(std::string(VANDRAKE_REAL_FIXTURES) + "/test_decode_rigidmodel_v7.rigid_model_v2"))
      << getLastError();
  // Textures for every path of LOD 0: a checkered diffuse, flat normals.
  std::vector<u8> checker;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool a = ((x / 8) + (y / 8)) % 2 == 0;
      const u8 light[4] = {200, 160, 110, 255}, dark[4] = {90, 60, 40, 255};
      checker.insert(checker.end(), a ? light : dark, (a ? light : dark) + 4);
    }
  const u8 flat[4] = {128, 128, 255, 255}, grey[4] = {60, 60, 60, 255}, mid[4] = {128, 128, 128, 255};
  packtest::archive a;
  std::set<std::string> paths;
  f32 box[6] = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
  for (u32 g = 0; g < model->getGroupCount(0); ++g) {
    const RMV2_GROUP_HEADER* gh = model->getGroup(0, g);
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], gh->m_fBoundingBox[k]);
      box[k + 3] = std::max(box[k + 3], gh->m_fBoundingBox[k + 3]);
    }
    for (u32 t = 0; t < gh->m_nTextureCount; ++t) {
      const RMV2_TEXTURE* tex = gh->m_poTextures[t];
      std::string path = getTexturePath(tex);
      std::replace(path.begin(), path.end(), '/', '\\');
      if (!paths.insert(path).second) continue;  // one image per path, made for its first use
      std::string data = tex->m_nType == 0   ? makeDdsTexels(64, 64, kFormatRgbaSrgb, checker)
                         : tex->m_nType == 1 ? makeDds(4, 4, kFormatRgba, flat)
                         : tex->m_nType == 11 ? makeDds(4, 4, kFormatRgbaSrgb, grey)
                                              : makeDds(4, 4, kFormatRgba, mid);
      a.entries.push_back({path, data});
    }
  }
  archives.add("real_textures.pack", a);
  ASSERT_TRUE(archives.mount());

  ASSERT_NO_FATAL_FAILURE(open(m_oView, model.get()));
  // The decoders mirror X: the box of the drawn vertices is the file's box
  // mirrored so.
  const f32 fileMinX = box[0];
  box[0] = -box[3];
  box[3] = -fileMinX;
  {
    // The model lies away from the origin: the camera backs off until the
    // whole of it is in view, as the user does with the wheel.
    auto lock = m_oView.lockFrame();
    f32 reach = 0, depth = 0;
    for (int k = 0; k < 3; ++k) {
      const f32 m = std::max(std::fabs(box[k]), std::fabs(box[k + 3]));
      if (k < 2) reach = std::max(reach, m);
      else depth = m;
    }
    m_oView.m_fZoom = std::min(reach / std::tan(0.5235988f / 2) * 1.2f + depth, 90.0f) - 0.7f;
  }
  frame f = capture(m_oView);
  ASSERT_GT(f.w, 0u);
  const std::string path = std::string(VANDRAKE_TEST_OUTPUT) + "/view_real_model_v7.png";
  EXPECT_TRUE(writePng(path, f.px, f.w, f.h));

  RECT drawn{};
  ASSERT_TRUE(f.drawnRect(drawn));
  const RECT projected = projectBox(box, f.w, f.h);
  // Everything drawn lies in the projected box, and fills most of its height.
  EXPECT_GE(drawn.left, projected.left - 3);
  EXPECT_LE(drawn.right, projected.right + 3);
  EXPECT_GE(drawn.top, projected.top - 3);
  EXPECT_LE(drawn.bottom, projected.bottom + 3);
  EXPECT_GT(drawn.bottom - drawn.top, (projected.bottom - projected.top) * 6 / 10);
  EXPECT_TRUE(m_oBoxes.texts().empty());
}

TEST_F(view_test, TextureSlots) {
  m_oView.m_strDefaultTexturePath = "z:\\default";
  EXPECT_TRUE(m_oView.setTextureSlot(3, "a.dds", ""));
  EXPECT_EQ(m_oView.m_vecTextureSlots[3].m_strName, "a.dds");
  EXPECT_EQ(m_oView.m_vecTextureSlots[3].m_strPath, "z:\\default");
  EXPECT_TRUE(m_oView.setTextureSlot(7, "", "p"));
  EXPECT_EQ(m_oView.m_vecTextureSlots[7].m_strPath, "p");
  EXPECT_FALSE(m_oView.setTextureSlot(2, "", ""));
  // Slot 8 does not exist: nothing changes.
  m_oView.setTextureSlot(8, "b.dds", "q");
  EXPECT_EQ(m_oView.m_vecTextureSlots.size(), 8u);
  for (const texture_info& t : m_oView.m_vecTextureSlots) EXPECT_NE(t.m_strName, "b.dds");
}

// The view's own texture loaders: from files beside the model (narrow and
// wide paths) and from the archive entries of the texture set.
TEST_F(view_test, TextureLoadersOfTheView) {
  archives.add("t.pack", splitTextureArchive());
  ASSERT_TRUE(archives.mount());
  auto model = squareModel();
  ASSERT_NE(model, nullptr);
  model->m_strPath = m_oDir / "square.rigid_model_v2";
  vtest::writeFile(m_oDir / "a_diffuse.dds", makeDds(2, 2, kFormatRgbaSrgb, kRed));
  vtest::writeFile(m_oDir / "a_normal.dds", "DDS but no image");
  ASSERT_NO_FATAL_FAILURE(open(m_oView, model.get()));
  EXPECT_EQ(m_oView.loadTextures(), 1u);
  ASSERT_EQ(m_oView.m_vecGroupTextures.size(), 1u);
  EXPECT_NE(m_oView.m_vecGroupTextures[0][1], nullptr);  // diffuse
  EXPECT_EQ(m_oView.m_vecGroupTextures[0][0], nullptr);  // normal: no image
  EXPECT_EQ(m_oView.loadTexturesW(), 1u);
  // No entry found by name yet; then one.
  EXPECT_EQ(m_oView.loadCachedTextures(), 0u);
  m_oView.m_oTextures.m_oEntriesByName["a_normal.dds"] =
      pack_file::sm_poPathTree->getNodeFromInternalPath("textures/a_normal.dds");
  EXPECT_EQ(m_oView.loadCachedTextures(), 1u);
  EXPECT_NE(m_oView.m_vecGroupTextures[0][0], nullptr);
}

// The swap chain cannot follow a resize (a back buffer is still held, which
// DXGI refuses): the view says why once and closes.
TEST_F(view_test, AFailedResizeSaysWhyOnceAndClosesTheView) {
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  HWND h = m_oView.getHWND();
  com_ptr<ID3D11Texture2D> held;
  {
    auto lock = m_oView.lockFrame();
    ASSERT_TRUE(SUCCEEDED(m_oView.m_spoSwapChain->GetBuffer(0, IID_PPV_ARGS(held.GetAddressOf()))));
  }
  SetWindowPos(h, nullptr, 0, 0, 900, 640, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowPos(h, nullptr, 0, 0, 880, 620, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(h); })) << "the view stayed open";
  held.Reset();
  ASSERT_EQ(m_oBoxes.texts().size(), 1u);
  EXPECT_NE(m_oBoxes.texts()[0].find("resizeSwapChain"), std::string::npos) << m_oBoxes.texts()[0];
  EXPECT_FALSE(m_oView.m_bOpen);
  EXPECT_EQ(m_oView.m_spoDevice, nullptr);
  // The next opening draws again.
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  EXPECT_FALSE(m_oView.m_bGraphicsFailed);
}

// Resizes that arrive while the render thread resizes are not lost: the
// swap chain ends at the window's last client size.
TEST_F(view_test, EveryResizeReachesTheSwapChain) {
  ASSERT_NO_FATAL_FAILURE(open(m_oView, nullptr));
  HWND h = m_oView.getHWND();
  for (int i = 0; i < 12; ++i) SetWindowPos(h, nullptr, 0, 0, 700 + 23 * i, 500 + 17 * i, SWP_NOMOVE | SWP_NOZORDER);
  RECT rc;
  GetClientRect(h, &rc);
  const u32 frames = m_oView.m_nFrameCount;
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return m_oView.m_nFrameCount > frames + 3; }));
  DXGI_SWAP_CHAIN_DESC1 desc{};
  {
    auto lock = m_oView.lockFrame();
    m_oView.m_spoSwapChain->GetDesc1(&desc);
  }
  EXPECT_EQ(desc.Width, static_cast<u32>(rc.right));
  EXPECT_EQ(desc.Height, static_cast<u32>(rc.bottom));
  EXPECT_EQ(m_oView.m_nClientWidth, rc.right);
  EXPECT_EQ(m_oView.m_nClientHeight, rc.bottom);
}

// What other classes change in the view goes through its operations, which
// take the frame lock themselves while the render thread draws.
TEST_F(view_test, OperationsChangeWhatIsDrawnBetweenFrames) {
  archives.add("t.pack", splitTextureArchive());
  ASSERT_TRUE(archives.mount());
  auto a = squareModel(7, 0, 32, 0.1f), b = squareModel(7, 0, 32, 0.05f);
  ASSERT_TRUE(a && b);
  ASSERT_NO_FATAL_FAILURE(open(m_oView, a.get()));
  for (int i = 0; i < 20; ++i) {
    rmv2_file* m = i % 2 ? a.get() : b.get();
    EXPECT_TRUE(m_oView.setModel(m));
    m_oView.setDefaultTexturePath("z:\\folder" + std::to_string(i));
    m_oView.setTextureSlot(i % 8, "t.dds", "");
    m_oView.clearVariantModels();
  }
  EXPECT_EQ(m_oView.m_vecTextureSlots[3].m_strPath, "z:\\folder19");
  m_oView.clearTextureSlots();
  EXPECT_EQ(m_oView.m_vecTextureSlots[3].m_strPath, "");
  EXPECT_EQ(m_oView.getSkeletonId(), "");
  EXPECT_EQ(m_oView.getAnimationFrameCount(), 0u);
  const u32 frames = m_oView.m_nFrameCount;
  EXPECT_TRUE(gtest_gui::pumpUntil([&] { return m_oView.m_nFrameCount > frames + 2; }));
  // A variant item while the view is closed gets no model.
  close(m_oView);
  vmd_node_info item;
  item.m_oTag.m_strModelPath = "units/none.rigid_model_v2";
  EXPECT_FALSE(m_oView.addVariantModel(&item, -1));
  EXPECT_EQ(item.m_spoModel, nullptr);
  EXPECT_NE(getLastError().find("not open"), std::string::npos) << getLastError();
}
