// Variant mesh definitions in vandrake.exe as a modder uses them: opened
// before the 3D view first opened (refused), while it is open and while it is
// closed, a broken one, meshes ticked in the variant tree with the mouse (two
// items of the same mesh among them), the view closed and opened again with
// meshes ticked, and the archives read again with meshes ticked. What the view draws is read from the X screen
// (xwd), which shows the picture Direct3D presents.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "../formats/format_builders.h"
#include "../pack/pack_builder.h"
#include "driver/driver.h"
#include "driver/test_support.h"
#include "driver/remote_tree.h"
#include "driver/screen.h"
#include "tests/render/dds_builder.h"

namespace {

using driver::waitFor;

using driver::box;
using driver::remote_tree;
using driver::screen_image;
using driver::session;

// ---------------------------------------------------------------- fixtures

// A flat square of side 0.12 around (cx, 0, 0) with name's two textures.
std::string squareModel(f32 cx, const std::string& name, const std::string& skeleton) {
  vtest::rmv2_model_desc d;
  d.skeleton = skeleton;
  d.lods.push_back({vtest::squareGroup(0, 32, 0.06f, name, cx)});
  const std::vector<u8> b = vtest::buildModel(d);
  return std::string(b.begin(), b.end());
}

const u8 kRed[4] = {255, 0, 0, 255};
const u8 kGreen[4] = {0, 255, 0, 255};

// The archive: a left model whose diffuse has the given colour, a green right
// model, and the skeleton the "other" definition's model names.
std::string variantPack(const u8 leftColour[4]) {
  const u8 flat[4] = {128, 128, 255, 255};
  packtest::archive a;
  a.magic = "PFH4";
  a.entries = {{"textures\\l_diffuse.dds", vtest::makeDds(4, 4, 29, leftColour)},
               {"textures\\l_normal.dds", vtest::makeDds(4, 4, 28, flat)},
               {"textures\\r_diffuse.dds", vtest::makeDds(4, 4, 29, kGreen)},
               {"textures\\r_normal.dds", vtest::makeDds(4, 4, 28, flat)},
               {"units\\left.rigid_model_v2", squareModel(-0.12f, "l", "")},
               {"units\\right.rigid_model_v2", squareModel(0.12f, "r", "")},
               {"units\\man.rigid_model_v2", squareModel(0.0f, "l", "humanoid01")}};
  return packtest::build(a);
}

const char* const kDefinition = R"(<VARIANT_MESH_DEFINITION>
  <SLOT name="a"><VARIANT_MESH model="units/left.rigid_model_v2"/></SLOT>
  <SLOT name="b"><VARIANT_MESH model="units/left.rigid_model_v2"/></SLOT>
  <VARIANT_MESH model="units/right.rigid_model_v2"/>
</VARIANT_MESH_DEFINITION>)";

const char* const kOtherDefinition = R"(<VARIANT_MESH_DEFINITION>
  <VARIANT_MESH model="units/man.rigid_model_v2"/>
</VARIANT_MESH_DEFINITION>)";

const char* const kBrokenDefinition = "<VARIANT_MESH_DEFINITION><SLOT name=\"a\"></VARIANT_MESH_DEFINITION>";

// Seven empty slots, then two slots of the same name: in a fresh program the
// first read gives the root element key id_0, the empty slots id_1 to id_7,
// the first "s" slot id_8 (its mesh id_9) and the second id_10 (id_11).
const char* const kKeysDefinition = R"(<VARIANT_MESH_DEFINITION>
  <SLOT name="f1"/><SLOT name="f2"/><SLOT name="f3"/><SLOT name="f4"/><SLOT name="f5"/><SLOT name="f6"/><SLOT name="f7"/>
  <SLOT name="s"><VARIANT_MESH model="units/left.rigid_model_v2"/></SLOT>
  <SLOT name="s"><VARIANT_MESH model="units/right.rigid_model_v2"/></SLOT>
</VARIANT_MESH_DEFINITION>)";

// ---------------------------------------------------------------- the screen

struct colour_count {
  int red = 0, green = 0;
  int white = 0, all = 0;
  // Direct3D has presented a frame: the window's own white background is
  // mostly gone.
  bool presented() const { return all > 0 && white * 4 < all; }
};

// Red, green and white pixels of an image inside rc, outside the rectangles
// in skip.
colour_count countIn(const screen_image& img, const RECT& rc, const std::vector<RECT>& skip = {}) {
  colour_count c;
  for (int y = std::max<LONG>(0, rc.top); y < std::min<LONG>(img.height, rc.bottom); ++y)
    for (int x = std::max<LONG>(0, rc.left); x < std::min<LONG>(img.width, rc.right); ++x) {
      POINT pt{x, y};
      if (std::any_of(skip.begin(), skip.end(), [&](const RECT& r) { return PtInRect(&r, pt) != FALSE; })) continue;
      const u32 p = img.at(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      ++c.all;
      if (r > 100 && r > 2 * g && r > 2 * b) ++c.red;
      if (g > 100 && g > 2 * r && g > 2 * b) ++c.green;
      if (r > 240 && g > 240 && b > 240) ++c.white;
    }
  return c;
}

// The same inside the view's client area on the screen, outside the windows
// that float over it.
colour_count countInView(const screen_image& img, HWND view, const std::vector<HWND>& over) {
  RECT rc{};
  GetClientRect(view, &rc);
  MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  std::vector<RECT> skip;
  for (HWND h : over) {
    RECT r{};
    if (h && IsWindowVisible(h) && GetWindowRect(h, &r)) skip.push_back(r);
  }
  return countIn(img, rc, skip);
}

// ---------------------------------------------------------------- the tests

class VariantsE2E : public driver::app_test {
protected:
  // The data folder with the variant archive, the definitions beside the
  // program, and the program started with args.
  void start(const std::string& args = std::string()) {
    const std::string data = s->folder() + "data\\";
    driver::makeFolders(data);
    driver::writeFile(data + "variants.pack", variantPack(kRed));
    driver::writeFile(s->path("unit.variantmeshdefinition"), kDefinition);
    driver::writeFile(s->path("other.variantmeshdefinition"), kOtherDefinition);
    driver::writeFile(s->path("broken.variantmeshdefinition"), kBrokenDefinition);
    driver::writeFile(s->path("keys.variantmeshdefinition"), kKeysDefinition);
    startWith(std::string(driver::kConfigNoNotice) + "data_paths = \"" + data + "\";\r\n\r\n", args);
  }
  // Presses the render button and waits for the view and its variant tree.
  void openView(const std::string& treeTitle = "VMD: [unit.variantmeshdefinition]") {
    HWND button = s->findControl("Button", " D3D Rendering/Animation");
    ASSERT_NE(nullptr, button);
    s->clickButton(button);
    m_hView = s->waitTopWindow("Vandrake GFX-D3D11");
    ASSERT_NE(nullptr, m_hView) << "the 3D view did not open";
    m_hTree = s->waitTopWindow(treeTitle);
    ASSERT_NE(nullptr, m_hTree) << "no variant tree " << treeTitle;
    s->settle();
  }
  // Opens the view (the tree gets its variant then: a definition opened
  // before is refused), then the definition through File > Open, and the
  // view again, so that it and its tree are in front of the main window.
  void openViewWithDefinition(const std::string& name = "unit.variantmeshdefinition") {
    openView("WMD Tree [no file loaded]");
    openFile(s->path(name), "VMD: [" + name + "]");
    closeView();
    openView("VMD: [" + name + "]");
  }
  // File > Open of a definition; waits until the tree's title is treeTitle.
  void openFile(const std::string& path, const std::string& treeTitle) {
    ASSERT_TRUE(s->chooseMenu("Open"));
    ASSERT_TRUE(s->fillFileDialog("Open File", path));
    ASSERT_TRUE(waitFor([&] { return session::text(m_hTree) == treeTitle; })) << session::text(m_hTree);
    s->settle();
  }
  void closeView() {
    HWND button = s->findControl("Button", " D3D Rendering/Animation");
    ASSERT_NE(nullptr, button);
    s->clickButton(button);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(m_hView); })) << "the 3D view did not close";
    s->settle();
  }
  // Opens a definition through the Variants menu: its dialog offers models
  // first, and "All Files" shows the definitions.
  void openThroughVariantsMenu(const std::string& path) {
    ASSERT_TRUE(s->chooseMenu("Open .variantmeshdefintion file"));
    box d = s->waitBox("Save Patched RigidModel File");
    ASSERT_TRUE(d) << "no open dialog";
    HWND types = GetDlgItem(d.m_hWnd, 0x470);
    EXPECT_EQ(s->comboItems(types), (std::vector<std::string>{"Rigid_Model_v2 (*.rigid_model_v2)", "All Files (*.*)"}));
    s->chooseComboItem(types, 1);
    ASSERT_TRUE(s->fillFileDialog("Save Patched RigidModel File", path));
    s->settle();
  }
  // The recent items in the File menu.
  size_t recentItemCount() {
    size_t n = 0;
    for (const session::menu_entry& e : s->menus()) n += e.m_strPath == "&File>Recent Files...>";
    return n;
  }
  // What the view shows once it shows what is expected, or after a generous
  // while: the screen is read until Direct3D has presented and expected holds.
  colour_count viewColours(const char* step, const std::function<bool(const colour_count&)>& expected) {
    colour_count c;
    const DWORD start = GetTickCount();
    do {
      Sleep(300);
      screen_image img;
      if (!driver::captureScreen(img, s->path("screen.xwd"))) {
        ADD_FAILURE() << "the screen could not be read (is xwd installed?)";
        break;
      }
      c = countInView(img, m_hView, {m_hTree, driver::playerWindow(*s)});
    } while (!(c.presented() && expected(c)) && GetTickCount() - start < driver::kGenerousMs);
    s->screenshot(step);
    EXPECT_TRUE(c.presented()) << step << ": the view presented no frame";
    return c;
  }
  // What a frame the view began after the program took every message sent
  // so far shows: the second frame it presents from now (the first may have
  // been drawn before).
  colour_count frameFromNow(const char* step) {
    screen_image frame;
    const bool ok = s->viewFrame(frame) && s->viewFrame(frame);
    s->screenshot(step);
    EXPECT_TRUE(ok) << step << ": the view presented no frame";
    return countIn(frame, RECT{0, 0, frame.width, frame.height});
  }
  static bool noRed(const colour_count& c) { return c.red == 0; }
  static bool redAndGreen(const colour_count& c) { return c.red > 50 && c.green > 50; }
  HWND m_hView = nullptr;
  HWND m_hTree = nullptr;
};

}  // namespace

// Before the view has opened once, the variant tree has no variant: the
// Variants menu's definition is refused with the program's box. Once it has
// opened, the Variants menu puts a definition into the tree and changes
// nothing else: no title, recent file or player search. A broken one, with or
// without the view, leaves the tree with its root item alone and its reason
// in the log, without a box. Opened as a file, a definition is named in the
// title and the player searches for its skeleton.
TEST_F(VariantsE2E, DefinitionsOnceTheViewHasOpenedAndABrokenOne) {
  start();
  const std::string unit = s->path("unit.variantmeshdefinition");
  const std::string title = s->title();
  ASSERT_NE(std::string::npos, title.find(" VMD: [no file loaded]")) << title;
  openThroughVariantsMenu(unit);
  {
    box b = s->waitBox("Error!");
    ASSERT_TRUE(b) << "a definition before the view was taken";
    EXPECT_NE(std::string::npos, b.m_strText.find("Loading .variantmeshdefintion failed")) << b.m_strText;
    s->answer(b, IDOK);
    ASSERT_TRUE(s->waitGone(b.m_hWnd));
  }
  EXPECT_EQ(title, s->title());

  openView("WMD Tree [no file loaded]");
  openThroughVariantsMenu(unit);
  ASSERT_TRUE(waitFor([&] { return session::text(m_hTree) == "VMD: [unit.variantmeshdefinition]"; }))
      << session::text(m_hTree);
  EXPECT_FALSE(s->findBox("Error!")) << s->findBox("Error!").m_strText;
  EXPECT_EQ(title, s->title());
  EXPECT_EQ(0u, recentItemCount());
  {
    remote_tree tree(m_hTree);
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(tree.itemsWithText("MESH: left.rigid_model_v2").size(), 2u);
    EXPECT_EQ(tree.itemsWithText("MESH: right.rigid_model_v2").size(), 1u);
  }

  // A broken one: through File > Open with the view open, through the
  // Variants menu with the view closed.
  for (bool withView : {true, false}) {
    SCOPED_TRACE(withView ? "view open" : "view closed");
    const std::string log = s->log();
    if (withView) {
      ASSERT_TRUE(s->chooseMenu("Open"));
      ASSERT_TRUE(s->fillFileDialog("Open File", s->path("broken.variantmeshdefinition")));
    } else {
      closeView();
      openThroughVariantsMenu(s->path("broken.variantmeshdefinition"));
    }
    ASSERT_TRUE(waitFor([&] { return s->log().find("XML ERROR", log.size()) != std::string::npos; }));
    s->settle();
    EXPECT_FALSE(s->findBox("Error!")) << s->findBox("Error!").m_strText;
    if (withView) {
      remote_tree tree(m_hTree);
      const std::vector<remote_tree::item> all = tree.items();
      ASSERT_EQ(all.size(), 1u);
      EXPECT_EQ(all[0].text, "BASE []");
    }
  }
  openView("VMD: [unit.variantmeshdefinition]");
  EXPECT_EQ(remote_tree(m_hTree).items().size(), 1u);

  // Another definition through the Variants menu while the view is open: the
  // tree shows it; the player does not search, and the title stays.
  const std::string titleBefore = s->title();
  std::string logBefore = s->log();
  const size_t recentBefore = recentItemCount();
  openThroughVariantsMenu(s->path("other.variantmeshdefinition"));
  ASSERT_TRUE(waitFor([&] { return session::text(m_hTree) == "VMD: [other.variantmeshdefinition]"; }))
      << session::text(m_hTree);
  EXPECT_EQ(std::string::npos, s->log().find("Searching fpr skeletons...", logBefore.size())) << "the player searched";
  EXPECT_EQ(titleBefore, s->title());
  EXPECT_EQ(recentBefore, recentItemCount());
  {
    remote_tree tree(m_hTree);
    // The root names the skeleton the definition's models name.
    EXPECT_EQ(tree.itemsWithText("BASE [humanoid01]").size(), 1u);
    EXPECT_EQ(tree.itemsWithText("MESH: man.rigid_model_v2").size(), 1u);
    EXPECT_TRUE(tree.itemsWithText("MESH: left.rigid_model_v2").empty());
  }

  // The Variants menu's dialog cancelled: the view draws no frame from the
  // moment the command started, until a definition or model is opened.
  {
    screen_image frame;
    ASSERT_TRUE(s->viewFrame(frame)) << "the view draws nothing before the command";
    ASSERT_TRUE(s->chooseMenu("Open .variantmeshdefintion file"));
    box d = s->waitBox("Save Patched RigidModel File");
    ASSERT_TRUE(d) << "no open dialog";
    s->answer(d, IDCANCEL);
    ASSERT_TRUE(s->waitGone(d.m_hWnd));
    s->settle();
    // No frame in five seconds, where the view otherwise draws several a second.
    EXPECT_FALSE(s->viewFrame(frame, 5000)) << "the view drew after the cancelled command";
  }

  // Opened as a file: the tree shows it, the title names it and the player
  // searches for its models' skeleton (and the view draws again).
  logBefore = s->log();
  openFile(unit, "VMD: [unit.variantmeshdefinition]");
  EXPECT_TRUE(waitFor([&] { return s->title().find("VMD: [" + unit + "]") != std::string::npos; }))
      << s->title();
  EXPECT_TRUE(waitFor([&] { return s->log().find("Searching fpr skeletons...", logBefore.size()) != std::string::npos; }))
      << "the player did not search";
  s->settle();
  remote_tree tree(m_hTree);
  EXPECT_EQ(tree.itemsWithText("MESH: left.rigid_model_v2").size(), 2u);
  screen_image frame;
  EXPECT_TRUE(s->viewFrame(frame)) << "the view does not draw again";
  EXPECT_EQ(4, s->close());
}

// The tree's items under an element come in the order of their keys as text
// ("id_10" before "id_8"): of the two "s" slots, the one read later comes
// first. The tree's close box closes the tree: a definition opened meanwhile
// shows once the view is opened again.
TEST_F(VariantsE2E, TheTreeListsChildrenInKeyOrderAndItsCloseBoxClosesIt) {
  start();
  openViewWithDefinition("keys.variantmeshdefinition");
  {
    remote_tree tree(m_hTree);
    ASSERT_TRUE(tree.ok());
    const std::vector<remote_tree::item> all = tree.items();
    std::vector<std::string> underS;
    for (size_t i = 0; i + 1 < all.size(); ++i)
      if (all[i].text == "[SLOT]: s") underS.push_back(all[i + 1].text);
    EXPECT_EQ(underS, (std::vector<std::string>{"MESH: right.rigid_model_v2", "MESH: left.rigid_model_v2"}));
  }

  PostMessageA(m_hTree, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(waitFor([&] { return !IsWindow(m_hTree); })) << "the close box left the tree";
  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", s->path("unit.variantmeshdefinition")));
  ASSERT_TRUE(waitFor([&] { return s->title().find("unit.variantmeshdefinition") != std::string::npos; }))
      << s->title();
  s->settle();
  EXPECT_EQ(nullptr, s->waitTopWindow("VMD: [", 0)) << "the tree came back before the view was opened again";
  closeView();
  openView();
  EXPECT_EQ(remote_tree(m_hTree).items().size(), 6u);
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_EQ(4, s->close());
}

// Two items of the same mesh ticked: unticking one removes the newest model of
// that file and leaves one drawn; unticking the other removes the last.
TEST_F(VariantsE2E, TwoTickedItemsOfTheSameMesh) {
  start();
  openViewWithDefinition();
  EXPECT_EQ(0, viewColours("nothing_ticked", noRed).red);
  remote_tree tree(m_hTree);
  ASSERT_TRUE(tree.ok());
  std::vector<remote_tree::item> lefts = tree.itemsWithText("MESH: left.rigid_model_v2");
  ASSERT_EQ(lefts.size(), 2u);
  for (const auto& l : lefts) {
    ASSERT_TRUE(tree.clickBox(l.handle));
    ASSERT_TRUE(waitFor([&] { return tree.boxOf(l.handle) == 2; }));
  }
  s->settle();
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_GT(viewColours("both_ticked", [](const colour_count& c) { return c.red > 50; }).red, 50);

  ASSERT_TRUE(tree.clickBox(lefts[0].handle));
  ASSERT_TRUE(waitFor([&] { return tree.boxOf(lefts[0].handle) == 1; }));
  s->settle();
  // The untick is taken: the frames drawn from now still show red.
  EXPECT_GT(frameFromNow("first_unticked").red, 50) << "unticking one item took both models";

  ASSERT_TRUE(tree.clickBox(lefts[1].handle));
  ASSERT_TRUE(waitFor([&] { return tree.boxOf(lefts[1].handle) == 1; }));
  s->settle();
  EXPECT_EQ(0, viewColours("both_unticked", noRed).red);
  EXPECT_EQ(4, s->close());
}

// Closing and opening the view again with meshes ticked: the tree shows its
// items once, all unticked, nothing is drawn until a mesh is ticked again,
// and the program's handles, GDI objects and memory stay flat.
TEST_F(VariantsE2E, CloseAndReopenTheViewWithTickedMeshes) {
  start();
  openViewWithDefinition();
  EXPECT_EQ(0, viewColours("opened", noRed).red);
  const int kRounds = 8;
  driver::usage_rounds rounds;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    {
      remote_tree tree(m_hTree);
      ASSERT_TRUE(tree.ok());
      ASSERT_TRUE(tree.clickBox(tree.itemsWithText("MESH: left.rigid_model_v2")[1].handle));
      ASSERT_TRUE(tree.clickBox(tree.itemsWithText("MESH: right.rigid_model_v2")[0].handle));
      s->settle();
    }
    const colour_count ticked = viewColours(("ticked_" + std::to_string(round)).c_str(), redAndGreen);
    EXPECT_GT(ticked.red, 50);
    EXPECT_GT(ticked.green, 50);
    closeView();
    openView();
    remote_tree tree(m_hTree);
    ASSERT_TRUE(tree.ok());
    const std::vector<remote_tree::item> all = tree.items();
    EXPECT_EQ(all.size(), 6u);  // BASE, two slots, three meshes
    for (const remote_tree::item& i : all) EXPECT_EQ(i.box, 1u) << i.text;
    const colour_count c = viewColours(("reopened_" + std::to_string(round)).c_str(),
                                       [](const colour_count& c) { return c.red == 0 && c.green == 0; });
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.green, 0);
    rounds.push_back(s->usage());
    ASSERT_FALSE(rounds.back().empty()) << "the program's counters could not be read";
    printf("round %d: handles %llu, GDI objects %llu, working set %.1f MB\n", round, rounds.back()["handles"],
           rounds.back()["gdi"], rounds.back()["workingset"] / 1048576.0);
  }
  // Flat after the first round; memory after the last within 10% of round 3.
  driver::expectFlatUsage(rounds, {"handles", "gdi", "windows"});
  EXPECT_EQ(4, s->close());
}

// Re-reading the archives with meshes ticked mounts them anew and nothing
// else: the tree and the ticked mesh stay as they were built, though the
// left mesh's texture has turned green in the archive meanwhile. Unticked and
// ticked again, the mesh is built from the new archives.
TEST_F(VariantsE2E, RereadTheArchivesWithTickedMeshes) {
  start();
  openViewWithDefinition();
  EXPECT_EQ(0, viewColours("opened", noRed).red);
  remote_tree tree(m_hTree);
  ASSERT_TRUE(tree.ok());
  const HTREEITEM left = tree.itemsWithText("MESH: left.rigid_model_v2")[0].handle;
  ASSERT_TRUE(tree.clickBox(left));
  s->settle();
  colour_count c = viewColours("ticked", [](const colour_count& c) { return c.red > 50; });
  EXPECT_GT(c.red, 50);
  EXPECT_EQ(c.green, 0);
  const size_t nItems = remote_tree(m_hTree).items().size();

  driver::writeFile(s->folder() + "data\\variants.pack", variantPack(kGreen));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t logBefore = s->log().size();
    ASSERT_TRUE(s->chooseMenu("Re-read .pack files..."));
    ASSERT_TRUE(waitFor([&] { return s->log().find(".pack files is sorted", logBefore) != std::string::npos; }));
    s->settle();
    remote_tree again(m_hTree);
    EXPECT_EQ(again.items().size(), nItems);
    const std::vector<remote_tree::item> lefts = again.itemsWithText("MESH: left.rigid_model_v2");
    ASSERT_FALSE(lefts.empty());
    EXPECT_EQ(lefts[0].box, 2u);
    c = frameFromNow("reread");
    EXPECT_GT(c.red, 50) << "the ticked mesh is no longer drawn as it was built";
    EXPECT_EQ(c.green, 0) << "the re-read built the ticked mesh again";
  }
  // Unticked, then ticked again: from the new archives.
  remote_tree last(m_hTree);
  const HTREEITEM item = last.itemsWithText("MESH: left.rigid_model_v2")[0].handle;
  ASSERT_TRUE(last.clickBox(item));
  s->settle();
  EXPECT_EQ(viewColours("unticked", [](const colour_count& c) { return c.red == 0; }).red, 0);
  ASSERT_TRUE(last.clickBox(item));
  s->settle();
  c = viewColours("ticked_again", [](const colour_count& c) { return c.green > 50; });
  EXPECT_GT(c.green, 50) << "the mesh did not come from the new archives";
  EXPECT_EQ(c.red, 0);
  EXPECT_EQ(4, s->close());
}
