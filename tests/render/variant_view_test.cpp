// The variant drawn in the open 3D view: two ticked meshes of a definition
// are drawn together offscreen; unticking one leaves the other.
#include <gtest/gtest.h>
#include "render/d3d_window.h"
#include "render/vmd_tree_view.h"
#include "tests/gui/gui_test_util.h"
#include "tests/render/render_test_util.h"

using namespace rtest;

namespace {

// A square of side 2 x half around (cx, 0, 0), textured with name's textures.
rmv2_group_desc offsetSquare(f32 cx, f32 half, const std::string& name) {
  rmv2_group_desc g = squareGroup(0, 32, half, name);
  g.vertexBytes.clear();
  const f32 xs[4] = {cx - half, cx + half, cx - half, cx + half};
  const f32 ys[4] = {-half, -half, half, half};
  for (int i = 0; i < 4; ++i) {
    vertex_values v;
    v.x = xs[i];
    v.y = ys[i];
    v.z = 0;
    v.u = i % 2 ? 1.0f : 0.0f;
    v.v = i / 2 ? 1.0f : 0.0f;
    appendVertex(g.vertexBytes, 0, 32, v);
  }
  g.bbox[0] = cx - half;
  g.bbox[3] = cx + half;
  return g;
}

std::string modelBytes(f32 cx, const std::string& name) {
  rmv2_model_desc d;
  d.skeleton = "";
  d.lods.push_back({offsetSquare(cx, 0.06f, name)});
  const std::vector<u8> b = buildModel(d);
  return std::string(b.begin(), b.end());
}

struct colour_count {
  int red = 0, green = 0;
};

colour_count countColours(const std::vector<u32>& px) {
  colour_count c;
  for (u32 p : px) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (r > 100 && r > 2 * g && r > 2 * b) ++c.red;
    if (g > 100 && g > 2 * r && g > 2 * b) ++c.green;
  }
  return c;
}

using VariantViewTest = gtest_gui::gui_test;

}  // namespace

TEST_F(VariantViewTest, TickedMeshesAreDrawnTogether) {
  box_recorder boxes;
  mounted_archives archives;
  const u8 red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
  packtest::archive a;
  a.entries = textureEntries({"l"}, red);
  for (const auto& e : textureEntries({"r"}, green)) a.entries.push_back(e);
  a.entries.push_back({"units\\left.rigid_model_v2", modelBytes(-0.12f, "l")});
  a.entries.push_back({"units\\right.rigid_model_v2", modelBytes(0.12f, "r")});
  archives.add("v.pack", a);
  ASSERT_TRUE(archives.mount());
  const std::string def = archives.dir() + "unit.variantmeshdefinition";
  vtest::writeFile(def, R"(<VARIANT_MESH_DEFINITION>
  <VARIANT_MESH model="units/left.rigid_model_v2"/>
  <VARIANT_MESH model="units/right.rigid_model_v2"/>
</VARIANT_MESH_DEFINITION>)");

  d3d_window view;
  ASSERT_TRUE(view.GFXinit(nullptr, nullptr)) << g_strLastError;
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return view.m_nFrameCount >= 2; }, 20000));
  ASSERT_TRUE(view.m_oTree.loadVMDFile(def));

  // The two mesh items, found by their texts.
  HWND hTree = view.m_oTree.getHWND();
  HTREEITEM hLeft = nullptr, hRight = nullptr;
  std::vector<HTREEITEM> stack{view.m_oTree.m_hRootItem};
  while (!stack.empty()) {
    HTREEITEM it = stack.back();
    stack.pop_back();
    const std::string text = view.m_oTree.getItemText(it);
    if (text == "MESH: left.rigid_model_v2") hLeft = it;
    if (text == "MESH: right.rigid_model_v2") hRight = it;
    for (HTREEITEM c = TreeView_GetChild(hTree, it); c; c = TreeView_GetNextSibling(hTree, c)) stack.push_back(c);
  }
  ASSERT_NE(hLeft, nullptr);
  ASSERT_NE(hRight, nullptr);

  std::vector<u32> px;
  u32 w = 0, h = 0;
  ASSERT_TRUE(view.captureFrame(px, w, h));
  const colour_count none = countColours(px);
  EXPECT_EQ(none.red, 0);
  EXPECT_EQ(none.green, 0);

  view.m_oTree.setItemTicked(hLeft, true);
  view.m_oTree.setItemTicked(hRight, true);
  ASSERT_EQ(view.m_oVariant.m_vecModels.size(), 2u) << g_strLastError;
  ASSERT_TRUE(view.captureFrame(px, w, h));
  const colour_count both = countColours(px);
  EXPECT_GT(both.red, 50);
  EXPECT_GT(both.green, 50);

  view.m_oTree.setItemTicked(hLeft, false);
  ASSERT_EQ(view.m_oVariant.m_vecModels.size(), 1u);
  ASSERT_TRUE(view.captureFrame(px, w, h));
  const colour_count right = countColours(px);
  EXPECT_EQ(right.red, 0);
  EXPECT_GT(right.green, 50);

  HWND hView = view.getHWND();
  SendMessageA(hView, WM_CLOSE, 0, 0);
  EXPECT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(hView); }, 20000));
}
