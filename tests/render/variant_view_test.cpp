// The variant tree and the variant drawn in the 3D view: the items of a
// definition, definitions loaded before and while the view is open, ticked
// meshes drawn offscreen, two items of the same mesh, meshes whose textures
// are not mounted, closing and reopening the view, and the archives mounted
// anew with meshes ticked.
#include <gtest/gtest.h>
#include <algorithm>
#include "formats/anim_file.h"
#include "foundation/helpers.h"
#include "render/d3d_window.h"
#include "render/playback_box.h"
#include "render/render_variant.h"
#include "render/vmd_tree_view.h"
#include "tests/gui/gui_test_util.h"
#include "tests/render/anim_fixtures.h"
#include "tests/render/render_test_util.h"

using namespace rtest;

namespace {

const u8 kRed[4] = {255, 0, 0, 255};
const u8 kGreen[4] = {0, 255, 0, 255};

std::string modelBytes(f32 cx, const std::string& name, const std::string& skeleton = "") {
  rmv2_model_desc d;
  d.skeleton = skeleton;
  d.lods.push_back({squareGroup(0, 32, 0.06f, name, cx)});
  const std::vector<u8> b = buildModel(d);
  return std::string(b.begin(), b.end());
}

std::string animBytes(const anim_desc& d) {
  const std::vector<u8> b = buildAnim(d);
  return std::string(b.begin(), b.end());
}

struct colour_count {
  int red = 0, green = 0, other = 0;
};

colour_count countColours(const std::vector<u32>& px, const std::vector<u32>* before = nullptr) {
  colour_count c;
  for (size_t i = 0; i < px.size(); ++i) {
    const u32 p = px[i];
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (r > 100 && r > 2 * g && r > 2 * b) ++c.red;
    else if (g > 100 && g > 2 * r && g > 2 * b) ++c.green;
    else if (before && i < before->size() && (*before)[i] != p) ++c.other;
  }
  return c;
}

// The archive of the drawing tests: a red model on the left, a green one on
// the right, and a model whose textures are in no archive.
packtest::archive leftRightArchive(const u8 leftColour[4]) {
  packtest::archive a;
  a.entries = textureEntries({"l"}, leftColour);
  for (const auto& e : textureEntries({"r"}, kGreen)) a.entries.push_back(e);
  a.entries.push_back({"units\\left.rigid_model_v2", modelBytes(-0.12f, "l")});
  a.entries.push_back({"units\\right.rigid_model_v2", modelBytes(0.12f, "r")});
  a.entries.push_back({"units\\bare.rigid_model_v2", modelBytes(0.0f, "bare")});
  return a;
}

const char* const kLeftRightDefinition = R"(<VARIANT_MESH_DEFINITION>
  <SLOT name="a"><VARIANT_MESH model="units/left.rigid_model_v2"/></SLOT>
  <SLOT name="b"><VARIANT_MESH model="units/left.rigid_model_v2"/></SLOT>
  <VARIANT_MESH model="units/right.rigid_model_v2"/>
  <VARIANT_MESH model="units/bare.rigid_model_v2"/>
  <VARIANT_MESH model="units/gone.rigid_model_v2"/>
</VARIANT_MESH_DEFINITION>)";

// The text an item shows, as UTF-8.
std::string shownText(HWND h, HTREEITEM hItem) { return wideToUtf8(gtest_gui::treeItemText(h, hItem).c_str()); }

// Every item that shows text, depth first.
std::vector<HTREEITEM> itemsWithText(vmd_tree_view& tree, const std::string& text) {
  std::vector<HTREEITEM> out;
  HWND h = tree.getHWND();
  std::vector<HTREEITEM> stack{tree.m_hRootItem};
  while (!stack.empty()) {
    HTREEITEM it = stack.back();
    stack.pop_back();
    if (shownText(h, it) == text) out.push_back(it);
    std::vector<HTREEITEM> children;
    for (HTREEITEM c = TreeView_GetChild(h, it); c; c = TreeView_GetNextSibling(h, c)) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

// The state image of an item's box: 0 none, 1 clear, 2 ticked.
UINT boxOf(vmd_tree_view& tree, HTREEITEM h) {
  return (TreeView_GetItemState(tree.getHWND(), h, TVIS_STATEIMAGEMASK) & TVIS_STATEIMAGEMASK) >> 12;
}

class VariantViewTest : public gtest_gui::gui_test {
protected:
  void TearDown() override {
    closeView();
    gtest_gui::gui_test::TearDown();
  }
  void openView() {
    ASSERT_TRUE(view.GFXinit(nullptr, nullptr)) << getLastError();
    ASSERT_TRUE(gtest_gui::pumpUntil([&] { return view.m_nFrameCount >= 2; }));
  }
  void closeView() {
    HWND hView = view.getHWND();
    if (!hView) return;
    SendMessageA(hView, WM_CLOSE, 0, 0);
    EXPECT_TRUE(gtest_gui::pumpUntil([&] { return !IsWindow(hView) && !view.m_bOpen; }));
  }
  // Mounts the archive of the left (red) and right meshes, writes their
  // definition to leftRightDefinition and opens the view.
  void openLeftRight() {
    archives.add("v.pack", leftRightArchive(kRed));
    ASSERT_TRUE(archives.mount());
    leftRightDefinition = archives.dir() + "unit.variantmeshdefinition";
    writeFile(leftRightDefinition, kLeftRightDefinition);
    ASSERT_NO_FATAL_FAILURE(openView());
  }
  colour_count capture(const std::vector<u32>* before = nullptr) {
    u32 w = 0, h = 0;
    EXPECT_TRUE(view.captureFrame(m_vecPixels, w, h));
    return countColours(m_vecPixels, before);
  }
  box_recorder boxes;
  // The archives a test mounts outlive the view, which may still hold their
  // entries until it closes (in TearDown).
  mounted_archives archives;
  d3d_window view;
  std::vector<u32> m_vecPixels;
  std::string leftRightDefinition;
};

}  // namespace

// The items of a definition loaded before the tree window exists, each with
// its box; those whose tag read or was read from a "wsmodel" or a nested
// definition are shown disabled and still tick; a definition that cannot be
// read leaves the root item alone and its reason; without a variant nothing
// loads.
TEST_F(VariantViewTest, ItemsOfADefinitionAndWhichCanBeTicked) {
  vtest::rmv2_model_desc md;
  md.skeleton = "humanoid01";
  md.lods.push_back({vtest::makeGroup(0, 32, 3, "body")});
  const std::vector<u8> modelData = vtest::buildModel(md);
  packtest::archive a;
  a.entries = {{"units\\head.rigid_model_v2", std::string(modelData.begin(), modelData.end())},
               {"units\\x.wsmodel", "<model><geometry>units/head.rigid_model_v2</geometry></model>"},
               {"units\\inner.variantmeshdefinition",
                "<VARIANT_MESH_DEFINITION><SLOT name=\"inner\"><VARIANT_MESH model=\"units/inner.rigid_model_v2\"/>"
                "</SLOT></VARIANT_MESH_DEFINITION>"}};
  archives.add("v.pack", a);
  ASSERT_TRUE(archives.mount());
  const std::string def = archives.dir() + "unit.variantmeshdefinition";
  writeFile(def, R"(<VARIANT_MESH_DEFINITION>
  <SLOT name="head" attach_point="head"><VARIANT_MESH model="units/head.rigid_model_v2"/></SLOT>
  <SLOT name="cape"><VARIANT_MESH model="units/x.wsmodel"/><VARIANT_MESH/></SLOT>
  <VARIANT_MESH definition="units/inner.variantmeshdefinition"/>
  <VARIANT_MESH_REFERENCE definition="units/other.variantmeshdefinition"/>
)" "  <SLOT name=\"l\xC3\xA4ufer\"><VARIANT_MESH model=\"units/k\xC3\xB6pf.rigid_model_v2\"/></SLOT>\n"
                "</VARIANT_MESH_DEFINITION>");

  window parent;
  ASSERT_TRUE(parent.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "parent", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 300, 200));
  auto tree = std::make_unique<vmd_tree_view>();
  EXPECT_FALSE(tree->loadVMDFile(def));
  // Loaded before there is a window or a view.
  render_variant variant;
  tree->setTargets(&variant, nullptr);
  ASSERT_TRUE(tree->loadVMDFile(def)) << getLastError();
  EXPECT_EQ(tree->m_strSkeletonId, "humanoid01");
  ASSERT_TRUE(tree->createView(&parent));
  const size_t nPayloads = tree->m_vecPayloads.size();
  EXPECT_EQ(tree->getTextString(), "VMD: [unit.variantmeshdefinition]");
  EXPECT_EQ(TreeView_GetItemState(tree->getHWND(), tree->m_hRootItem, TVIS_BOLD) & TVIS_BOLD,
            static_cast<UINT>(TVIS_BOLD));

  // Every item has its box; whether it has a payload and whether it is
  // shown disabled (the reference item has no payload and is disabled).
  struct item_case {
    const char* text;
    bool payload;
    bool disabled;
  };
  const item_case items[] = {{"BASE [humanoid01]", false, false},
                             {"att: [SLOT]: head attach = head", true, false},
                             {"MESH: head.rigid_model_v2", true, false},
                             {"[SLOT]: cape", true, false},
                             {"WSMODEL: x.wsmodel", true, true},
                             {"VARIANT_MESH: ", true, false},
                             {"MESH: ", true, true},
                             {"[SLOT]: inner", true, true},
                             {"MESH: inner.rigid_model_v2", true, true},
                             {"VMD: other.variantmeshdefinition", false, true},
                             {"[SLOT]: l\xC3\xA4ufer", true, false},
                             {"MESH: k\xC3\xB6pf.rigid_model_v2", true, false}};
  size_t nItems = 0;
  for (const item_case& c : items) {
    SCOPED_TRACE(c.text);
    const std::vector<HTREEITEM> found = itemsWithText(*tree, c.text);
    ASSERT_EQ(found.size(), 1u);
    // Read back, the text finds its item again.
    EXPECT_EQ(tree->findItem(c.text), found[0]);
    EXPECT_EQ(boxOf(*tree, found[0]), 1u);
    vmd_node_info* p = tree->getPayload(found[0]);
    EXPECT_EQ(p != nullptr, c.payload);
    if (p) EXPECT_EQ(p->m_bDisabled, c.disabled);
    ++nItems;
  }
  EXPECT_EQ(static_cast<size_t>(TreeView_GetCount(tree->getHWND())), nItems);
  HTREEITEM hWs = tree->findItem("WSMODEL: x.wsmodel");
  EXPECT_EQ(tree->getPayload(hWs)->m_oTag.m_strModelPath, "units/head.rigid_model_v2");

  // Without a view there is no device: a tick is kept, no model is made. A
  // disabled item ticks as any other.
  tree->setItemTicked(hWs, true);
  EXPECT_TRUE(tree->getPayload(hWs)->m_bTicked);
  EXPECT_EQ(tree->getPayload(hWs)->m_spoModel, nullptr);
  EXPECT_TRUE(variant.m_vecModels.empty());
  tree->setItemTicked(tree->findItem("MESH: inner.rigid_model_v2"), true);
  EXPECT_TRUE(tree->getPayload(tree->findItem("MESH: inner.rigid_model_v2"))->m_bTicked);

  // Broken or missing definitions answer true: the reason is the last error
  // and the tree holds its root item alone.
  const std::string broken = archives.dir() + "broken.variantmeshdefinition";
  writeFile(broken, "<VARIANT_MESH_DEFINITION><SLOT></VARIANT_MESH_DEFINITION>");
  for (const std::string& path : {broken, archives.dir() + "none.variantmeshdefinition"}) {
    SCOPED_TRACE(path);
    clearLastError();
    EXPECT_TRUE(tree->loadVMDFile(path));
    EXPECT_NE(getLastError().find("XML ERROR"), std::string::npos) << getLastError();
    EXPECT_EQ(TreeView_GetCount(tree->getHWND()), 1);
    EXPECT_EQ(tree->getItemText(tree->m_hRootItem), "BASE []");
    EXPECT_EQ(tree->m_strPath, path);
  }

  // Loading it again makes the items once (no item or payload of the earlier
  // load stays) and drops the ticks.
  ASSERT_TRUE(tree->loadVMDFile(def));
  EXPECT_EQ(static_cast<size_t>(TreeView_GetCount(tree->getHWND())), nItems);
  EXPECT_EQ(tree->m_vecPayloads.size(), nPayloads);
  EXPECT_FALSE(tree->getPayload(tree->findItem("WSMODEL: x.wsmodel"))->m_bTicked);
  parent.destroy();
}

// Unticking removes the first model of the list (newest first) of the same
// file, whichever item's it is; a model of another file stays.
TEST(VariantList, RemovalTakesTheFirstModelOfTheSameFile) {
  render_variant variant;
  vmd_node_info a, b, other;
  a.m_spoModel = std::make_shared<rigid_model>();
  b.m_spoModel = std::make_shared<rigid_model>();
  other.m_spoModel = std::make_shared<rigid_model>();
  a.m_spoModel->m_strInternalPath = b.m_spoModel->m_strInternalPath = "units\\head.rigid_model_v2";
  other.m_spoModel->m_strInternalPath = "units\\head.rigid_model_v2x";
  EXPECT_TRUE(variant.addRigidModel(&other));
  EXPECT_TRUE(variant.addRigidModel(&a));
  EXPECT_TRUE(variant.addRigidModel(&b));
  ASSERT_EQ(variant.m_vecModels.front(), b.m_spoModel);
  EXPECT_TRUE(variant.removeRigidModel(&a));
  ASSERT_EQ(variant.m_vecModels.size(), 2u);
  EXPECT_EQ(variant.m_vecModels.front(), a.m_spoModel);
  EXPECT_TRUE(variant.removeRigidModel(&a));
  ASSERT_EQ(variant.m_vecModels.size(), 1u);
  EXPECT_EQ(variant.m_vecModels.front(), other.m_spoModel);
  EXPECT_FALSE(variant.removeRigidModel(&b));
  EXPECT_TRUE(variant.removeRigidModel(&other));
  EXPECT_TRUE(variant.m_vecModels.empty());
}

// Ticked meshes are drawn together; of two items of the same mesh, unticking
// either removes the newest model of that file and leaves one drawn.
TEST_F(VariantViewTest, TickedMeshesAreDrawnTogetherAndUntickingTakesTheNewestOfTheFile) {
  ASSERT_NO_FATAL_FAILURE(openLeftRight());
  const std::string def = leftRightDefinition;
  ASSERT_TRUE(view.m_oTree.loadVMDFile(def));
  const std::vector<HTREEITEM> lefts = itemsWithText(view.m_oTree, "MESH: left.rigid_model_v2");
  ASSERT_EQ(lefts.size(), 2u);
  HTREEITEM hRight = view.m_oTree.findItem("MESH: right.rigid_model_v2");
  ASSERT_NE(hRight, nullptr);
  vmd_node_info* a = view.m_oTree.getPayload(lefts[0]);
  vmd_node_info* b = view.m_oTree.getPayload(lefts[1]);

  EXPECT_EQ(capture().red, 0);
  view.m_oTree.setItemTicked(lefts[0], true);
  view.m_oTree.setItemTicked(lefts[1], true);
  view.m_oTree.setItemTicked(hRight, true);
  EXPECT_EQ(view.m_oTree.m_strProblem, "");
  ASSERT_EQ(view.m_oVariant.m_vecModels.size(), 3u) << getLastError();
  ASSERT_NE(a->m_spoModel, nullptr);
  ASSERT_NE(b->m_spoModel, nullptr);
  EXPECT_NE(a->m_spoModel, b->m_spoModel);
  colour_count c = capture();
  EXPECT_GT(c.red, 50);
  EXPECT_GT(c.green, 50);

  // Unticking the first left item takes the second's model (the newer one)
  // from the list; the first's model stays, drawn with its meshes.
  std::shared_ptr<rigid_model> spoFirst = a->m_spoModel;
  view.m_oTree.setItemTicked(lefts[0], false);
  EXPECT_EQ(a->m_spoModel, nullptr);
  ASSERT_EQ(view.m_oVariant.m_vecModels.size(), 2u);
  EXPECT_EQ(std::find(view.m_oVariant.m_vecModels.begin(), view.m_oVariant.m_vecModels.end(), b->m_spoModel),
            view.m_oVariant.m_vecModels.end());
  EXPECT_NE(std::find(view.m_oVariant.m_vecModels.begin(), view.m_oVariant.m_vecModels.end(), spoFirst),
            view.m_oVariant.m_vecModels.end());
  ASSERT_EQ(spoFirst->getMeshCount(), 1u);
  EXPECT_NE(spoFirst->getMesh(0)->m_spoVertexBuffer, nullptr);
  spoFirst.reset();
  c = capture();
  EXPECT_GT(c.red, 50);
  EXPECT_GT(c.green, 50);

  // The other way round, then the right one: nothing red, then nothing.
  view.m_oTree.setItemTicked(lefts[0], true);
  view.m_oTree.setItemTicked(lefts[1], false);
  EXPECT_GT(capture().red, 50);
  view.m_oTree.setItemTicked(lefts[0], false);
  c = capture();
  EXPECT_EQ(c.red, 0);
  EXPECT_GT(c.green, 50);
  view.m_oTree.setItemTicked(hRight, false);
  EXPECT_TRUE(view.m_oVariant.m_vecModels.empty());
  EXPECT_EQ(capture().green, 0);
}

// A mesh a group of which lacks its diffuse or normal texture is not drawn,
// nor is one that is not mounted: the item stays ticked without a model, the
// tree names the model (and the reason a missing file leaves), the log holds
// only the model's own reason, and no box is shown.
TEST_F(VariantViewTest, MeshesWithoutTheirTexturesOrNotMountedAreNotDrawn) {
  ASSERT_NO_FATAL_FAILURE(openLeftRight());
  const std::string def = leftRightDefinition;
  const std::string log = archives.dir() + "log.txt";
  g_oLog.setPath(log);
  ASSERT_TRUE(view.m_oTree.loadVMDFile(def));
  u32 w = 0, h = 0;
  std::vector<u32> empty;
  ASSERT_TRUE(view.captureFrame(empty, w, h));

  struct tick_case {
    const char* item;
    const char* reason;
  };
  const tick_case ticks[] = {{"MESH: bare.rigid_model_v2", "bare.rigid_model_v2 cannot be drawn"},
                             {"MESH: gone.rigid_model_v2", "cannot be drawn: render_variant::addRigidModelByInternalPath: pfn = nullptr"}};
  for (const tick_case& t : ticks) {
    SCOPED_TRACE(t.item);
    HTREEITEM hItem = view.m_oTree.findItem(t.item);
    ASSERT_NE(hItem, nullptr);
    view.m_oTree.setItemTicked(hItem, true);
    vmd_node_info* p = view.m_oTree.getPayload(hItem);
    EXPECT_TRUE(p->m_bTicked);
    EXPECT_EQ(p->m_spoModel, nullptr);
    EXPECT_TRUE(view.m_oVariant.m_vecModels.empty());
    EXPECT_NE(view.m_oTree.m_strProblem.find(t.reason), std::string::npos) << view.m_oTree.m_strProblem;
    EXPECT_EQ(capture(&empty).other, 0);
  }
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  g_oLog.setPath("");
  const std::string text = readFile(log);
  EXPECT_NE(text.find("render_variant::addRigidModelByInternalPath: pfn = nullptr"), std::string::npos) << text;
  EXPECT_EQ(text.find("vmd_tree_view"), std::string::npos) << text;
  EXPECT_EQ(text.find("cannot be drawn"), std::string::npos) << text;
}

// Closing the view lets go of its device whatever was ticked; reopening shows
// the same items once, all unticked, and draws none of them.
TEST_F(VariantViewTest, CloseAndReopenShowsTheItemsUnticked) {
  ASSERT_NO_FATAL_FAILURE(openLeftRight());
  const std::string def = leftRightDefinition;
  ASSERT_TRUE(view.m_oTree.loadVMDFile(def));
  const size_t nPayloads = view.m_oTree.m_vecPayloads.size();
  const int nItems = TreeView_GetCount(view.m_oTree.getHWND());

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    view.m_oTree.setItemTicked(view.m_oTree.findItem("MESH: right.rigid_model_v2"), true);
    view.m_oTree.setItemTicked(itemsWithText(view.m_oTree, "MESH: left.rigid_model_v2")[1], true);
    ASSERT_EQ(view.m_oVariant.m_vecModels.size(), 2u);
    com_ptr<ID3D11Device> spoDevice = view.m_spoDevice;
    std::vector<std::shared_ptr<rigid_model>> vecKept;
    for (auto& p : view.m_oTree.m_vecPayloads)
      if (p->m_spoModel) vecKept.push_back(p->m_spoModel);
    closeView();
    // Nothing of the tree or the variant holds the released device.
    EXPECT_TRUE(view.m_oVariant.m_vecModels.empty());
    for (auto& m : vecKept) {
      EXPECT_EQ(m->m_poDevice, nullptr);
      EXPECT_EQ(m->m_spoRasterizerSolid, nullptr);
      EXPECT_EQ(m->getMeshCount(), 0u);
    }
    vecKept.clear();
    ASSERT_NE(spoDevice, nullptr);
    spoDevice->AddRef();
    EXPECT_EQ(spoDevice->Release(), 1u) << "the closed view's device is still held";
    spoDevice.Reset();
    // A tick now has no device to build with.
    vmd_node_info lone;
    lone.m_oTag = view.m_oTree.m_vecPayloads.front()->m_oTag;
    EXPECT_FALSE(view.addVariantModel(&lone, -1));

    ASSERT_NO_FATAL_FAILURE(openView());
    EXPECT_EQ(view.m_oTree.m_vecPayloads.size(), nPayloads);
    EXPECT_EQ(TreeView_GetCount(view.m_oTree.getHWND()), nItems);
    for (auto& p : view.m_oTree.m_vecPayloads) {
      EXPECT_FALSE(p->m_bTicked);
      EXPECT_EQ(p->m_spoModel, nullptr);
      if (p->m_hItem) EXPECT_EQ(boxOf(view.m_oTree, p->m_hItem), 1u);
    }
    EXPECT_TRUE(view.m_oVariant.m_vecModels.empty());
    const colour_count c = capture();
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.green, 0);
  }
}

// A definition cannot be loaded before the view first opened (the tree has
// no variant yet); with the view open, loading another one into the tree
// leaves the player as it is (the main window's opener asks the player to
// search again); one loaded while the tree window is gone shows when the
// view opens again.
TEST_F(VariantViewTest, DefinitionsBeforeAndWhileTheViewIsOpenLeaveThePlayerAsItIs) {
  packtest::archive a;
  a.entries = textureEntries({"l"}, kRed);
  a.entries.push_back({"units\\man.rigid_model_v2", modelBytes(0, "l", "humanoid01")});
  a.entries.push_back({"units\\drake.rigid_model_v2", modelBytes(0, "l", "dragon01")});
  a.entries.push_back({"animations\\skeletons\\humanoid01.anim", animBytes(chainSkeleton())});
  a.entries.push_back({"animations\\skeletons\\dragon01.anim", animBytes(chainSkeleton())});
  archives.add("v.pack", a);
  ASSERT_TRUE(archives.mount());
  const std::string man = archives.dir() + "man.variantmeshdefinition";
  const std::string drake = archives.dir() + "drake.variantmeshdefinition";
  writeFile(man, "<VARIANT_MESH_DEFINITION><VARIANT_MESH model=\"units/man.rigid_model_v2\"/></VARIANT_MESH_DEFINITION>");
  writeFile(drake,
            "<VARIANT_MESH_DEFINITION><VARIANT_MESH model=\"units/drake.rigid_model_v2\"/></VARIANT_MESH_DEFINITION>");

  EXPECT_FALSE(view.m_oTree.loadVMDFile(man));
  EXPECT_FALSE(view.m_oTree.hasWindow());
  ASSERT_NO_FATAL_FAILURE(openView());
  ASSERT_TRUE(view.m_oTree.hasWindow());
  EXPECT_EQ(view.m_oTree.getTextString(), "WMD Tree [no file loaded]");
  ASSERT_TRUE(view.m_oTree.loadVMDFile(man)) << getLastError();
  EXPECT_EQ(view.m_oTree.getTextString(), "VMD: [man.variantmeshdefinition]");
  EXPECT_NE(view.m_oTree.findItem("MESH: man.rigid_model_v2"), nullptr);
  // The player searched when the view opened, for no skeleton; it searches
  // again when asked (as the main window's opener does).
  ASSERT_NE(view.m_poPlaybackBox, nullptr);
  EXPECT_TRUE(gtest_gui::comboItemTexts(view.m_poPlaybackBox->m_oSkeletons.getHWND()).empty());
  view.m_poPlaybackBox->refillFromArchives();
  ASSERT_TRUE(gtest_gui::pumpUntil([&] { return view.m_poPlaybackBox->listsComplete(); }));
  EXPECT_EQ(gtest_gui::comboItemTexts(view.m_poPlaybackBox->m_oSkeletons.getHWND()), std::vector<std::string>{"humanoid01.anim"});

  ASSERT_TRUE(view.m_oTree.loadVMDFile(drake));
  EXPECT_EQ(view.m_oTree.findItem("MESH: man.rigid_model_v2"), nullptr);
  EXPECT_NE(view.m_oTree.findItem("MESH: drake.rigid_model_v2"), nullptr);
  EXPECT_EQ(gtest_gui::comboItemTexts(view.m_poPlaybackBox->m_oSkeletons.getHWND()), std::vector<std::string>{"humanoid01.anim"});

  // The tree window closed with its close box is gone: a definition loaded
  // meanwhile shows when the view opens again.
  HWND hTree = view.m_oTree.getHWND();
  SendMessageA(hTree, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(hTree));
  ASSERT_TRUE(view.m_oTree.loadVMDFile(man));
  EXPECT_FALSE(view.m_oTree.hasWindow());
  EXPECT_EQ(gtest_gui::comboItemTexts(view.m_poPlaybackBox->m_oSkeletons.getHWND()), std::vector<std::string>{"humanoid01.anim"});
  closeView();
  ASSERT_NO_FATAL_FAILURE(openView());
  ASSERT_TRUE(view.m_oTree.hasWindow());
  EXPECT_EQ(view.m_oTree.getTextString(), "VMD: [man.variantmeshdefinition]");
  EXPECT_NE(view.m_oTree.findItem("MESH: man.rigid_model_v2"), nullptr);
}

// The children of an element come in the order of their tags' keys as text
// ("id_100" before "id_98"): of two items of the same text, the one read
// later comes first here.
TEST_F(VariantViewTest, ChildrenComeInTheOrderOfTheirKeysAsText) {
  const std::string def = archives.dir() + "keys.variantmeshdefinition";
  writeFile(def, "<VARIANT_MESH_DEFINITION>"
                 "<SLOT name=\"s\"><VARIANT_MESH model=\"units/a.rigid_model_v2\"/></SLOT>"
                 "<SLOT name=\"s\"><VARIANT_MESH model=\"units/b.rigid_model_v2\"/></SLOT>"
                 "</VARIANT_MESH_DEFINITION>");
  window parent;
  ASSERT_TRUE(parent.create(&g_oNullWindow, "DEFAULT_WINDOW_CLASS", "parent", 0, WS_OVERLAPPEDWINDOW, 0, 0, 0, 300, 200));
  auto tree = std::make_unique<vmd_tree_view>();
  render_variant variant;
  tree->setTargets(&variant, nullptr);
  ASSERT_TRUE(tree->createView(&parent));
  // Keys id_97 (the root element), id_98 and id_100 (the slots), id_99 and
  // id_101 (their meshes).
  g_nVmdTagId = 97;
  ASSERT_TRUE(tree->loadVMDFile(def)) << getLastError();
  const std::vector<HTREEITEM> slots = itemsWithText(*tree, "[SLOT]: s");
  ASSERT_EQ(slots.size(), 2u);
  std::vector<std::string> meshes;
  for (HTREEITEM h : slots) meshes.push_back(tree->getItemText(TreeView_GetChild(tree->getHWND(), h)));
  EXPECT_EQ(meshes, (std::vector<std::string>{"MESH: b.rigid_model_v2", "MESH: a.rigid_model_v2"}));
  parent.destroy();
}
