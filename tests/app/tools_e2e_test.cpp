// The tool commands as a user meets them in vandrake.exe: the batch export
// of a model with its skeleton and animations from generated archives, the
// data-folder dialog, FBX to ANIM, and the normal-map conversion.
#include <gtest/gtest.h>

#include <memory>

#include "../formats/format_builders.h"
#include "../pack/pack_builder.h"
#include "driver/driver.h"
#include "driver/test_support.h"

namespace {

using driver::bytesOf;
using driver::kConfigNoNotice;
using driver::lowerAscii;
using driver::waitFor;

using driver::box;
using driver::session;

// An animation of the 8-bone skeleton "humanoid01" (or another one).
std::string animOf(const std::string& skeleton, u32 frames = 3) {
  return bytesOf(vtest::buildAnim(vtest::eightBoneAnimation(skeleton, frames)));
}

// A version-7 model of skeleton humanoid01 with two LODs.
std::string knightBytes() {
  vtest::rmv2_model_desc m;
  m.version = 7;
  m.skeleton = "humanoid01";
  m.lods.push_back({vtest::makeGroup(3, 28, 9, "body")});
  m.lods.push_back({vtest::makeGroup(3, 28, 6, "body")});
  return bytesOf(vtest::buildModel(m));
}

// The progress log's text colours after a conversion, as the screen shows them.
constexpr unsigned long kLogGreen = 0x4DFF4D;
constexpr unsigned long kLogRed = 0xFF3535;

class ToolsE2E : public driver::app_test {
protected:
  // Waits until the FBX to ANIM dialog's progress log shows text in the
  // colour; false when it has not within the limit.
  static bool logShows(HWND dialog, unsigned long colour) {
    HWND log = GetDlgItem(dialog, 10012);
    return waitFor([&] {
      const driver::picture p = session::capture(log);
      return p.countNear(2, 2, p.m_nWidth - 2, p.m_nHeight - 2, colour, 40) > 8;
    });
  }
  // Opens FBX to ANIM by its keys and picks the FBX file and the reference
  // ".anim" in their dialogs; the dialog (an empty box when a step failed,
  // the step named in a failure).
  box openConverterWith(const std::string& fbx, const std::string& reference) {
    if (!s->pressCtrlKey('C', true)) return ADD_FAILURE() << "Ctrl+Shift+C not pressed", box();
    box dlg = s->waitBox("FBX to ANIM Conerter....");
    if (!dlg) return ADD_FAILURE() << "FBX to ANIM did not open", box();
    s->clickButton(GetDlgItem(dlg.m_hWnd, 1038));
    if (!s->fillFileDialog("Select .fbx file", fbx)) return ADD_FAILURE() << "no FBX picked", box();
    s->clickButton(GetDlgItem(dlg.m_hWnd, 1037));
    if (!s->fillFileDialog("Select .ANIM file", reference)) return ADD_FAILURE() << "no reference picked", box();
    s->settle();
    return dlg;
  }
  // The reference ".anim" of the Blender armature's skeleton.
  static vtest::anim_desc armatureReference() {
    vtest::anim_desc ref;
    ref.skeleton = "armature01";
    ref.bones = {{"root", -1}, {"spine", 0}, {"arm_left", 1}, {"arm_right", 1}, {"hand_left", 2}};
    for (u32 i = 0; i < 5; ++i) {
      ref.transMap.push_back(i);
      ref.rotMap.push_back(i);
    }
    ref.transTracks = ref.rotTracks = 5;
    ref.frameTrans.push_back(std::vector<f32>(15, 0.0f));
    std::vector<i16> r;
    for (int i = 0; i < 5; ++i) r.insert(r.end(), {0, 0, 0, 32767});
    ref.frameRot.push_back(r);
    return ref;
  }
  // A data folder holding one archive; returns the folder.
  std::string dataFolder(const std::string& name, const packtest::archive& a) {
    const std::string data = s->folder() + name + "\\";
    driver::makeFolders(data);
    driver::writeFile(data + "data.pack", packtest::build(a));
    return data;
  }
};

}  // namespace

TEST_F(ToolsE2E, BatchExportWritesTheModelWithItsAnimationsIntoTheExportsFolder) {
  packtest::archive a;
  a.entries = {{"animations\\skeletons\\humanoid01.anim", animOf("humanoid01", 1)},
               {"animations\\battle\\walk_01.anim", animOf("humanoid01")},
               {"animations\\battle\\run_02.anim", animOf("humanoid01")},
               {"animations\\battle\\dog_walk.anim", animOf("dog01")}};
  const std::string data = dataFolder("data", a);
  const std::string model = s->path("knight.rigid_model_v2");
  driver::writeFile(model, knightBytes());
  startWith(std::string(kConfigNoNotice) + "data_paths = \"" + data + "\";\r\n\r\n");
  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", model));
  s->settle();

  ASSERT_TRUE(s->pressCtrlKey('E'));
  box dlg = s->waitBox("Export Model+Skeleton+Animations as FBX/DAE");
  ASSERT_TRUE(dlg);
  const auto item = [&](int id) { return GetDlgItem(dlg.m_hWnd, id); };
  ASSERT_TRUE(waitFor([&] {
    const std::string t = session::text(item(1030));
    return t.size() > 5 && t.compare(t.size() - 5, 5, "Done!") == 0;
  })) << session::text(item(1030));
  EXPECT_EQ(session::text(item(10019)), "Done!");
  EXPECT_EQ(SendMessageA(item(10013), LB_GETCOUNT, 0, 0), 3);
  // The dialog's own click on "All" as it opens finds the box checked: it
  // clears it and deselects every LOD. "Restart Search" stays off.
  EXPECT_EQ(SendMessageA(item(10008), LB_GETSELCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(item(10007), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_FALSE(IsWindowEnabled(item(10020)));
  SendMessageA(item(10008), LB_SETSEL, TRUE, -1);  // every LOD
  s->screenshot("export_dialog_found");
  s->clickButton(item(1046));  // "Select ALL items in List!"
  s->settle();
  s->clickButton(item(152));   // "Export FBX"
  ASSERT_TRUE(waitFor([&] { return session::text(item(1045)) == "Done. Files Exported: 3"; }))
      << session::text(item(1045));
  s->screenshot("export_done");

  // "Browse..." cancelled: no export root. An export without a LOD then
  // writes into "exports" beside the program, where the model's folder is
  // made as well.
  s->clickButton(item(1064));
  box picker = s->waitBox("Select Folder For Animation Exports");
  ASSERT_TRUE(picker);
  s->answer(picker, IDCANCEL);
  ASSERT_TRUE(s->waitGone(picker.m_hWnd));
  s->settle();
  EXPECT_EQ(session::text(item(1103)), "");
  SendMessageA(item(10008), LB_SETSEL, FALSE, -1);
  s->clickButton(item(152));
  const std::string beside = s->folder() + "exports\\";
  EXPECT_TRUE(waitFor([&] {
    return driver::fileExists(beside + "humanoid01__walk_01.fbx") && driver::fileExists(beside + "humanoid01__run_02.fbx") &&
           driver::fileExists(beside + "humanoid01__humanoid01.fbx") && IsWindowEnabled(item(152));
  }));
  const DWORD modelFolder = GetFileAttributesA((beside + "knight").c_str());
  EXPECT_TRUE(modelFolder != INVALID_FILE_ATTRIBUTES && (modelFolder & FILE_ATTRIBUTE_DIRECTORY));
  PostMessageA(dlg.m_hWnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(s->waitGone(dlg.m_hWnd));

  // By default the export root is "exports" beside the program, and the
  // files go into its own "exports" folder, one sub-folder per model. With
  // "All" selected, each file holds the model's first LOD only.
  const std::string out = s->folder() + "exports\\exports\\knight\\";
  for (const char* anim : {"humanoid01", "walk_01", "run_02"}) {
    const std::string f = out + "knight__" + anim + ".fbx";
    const std::string bytes = driver::readFile(f);
    EXPECT_EQ(bytes.compare(0, 18, "Kaydara FBX Binary"), 0) << f;
    EXPECT_NE(bytes.find("body_group_01_lod1"), std::string::npos) << f;
    EXPECT_EQ(bytes.find("body_group_01_lod2"), std::string::npos) << f;
  }
  EXPECT_NE(s->config().find("folder_box_text_saved"), std::string::npos);
  EXPECT_EQ(4, s->close());
}

TEST_F(ToolsE2E, ExportWithoutDataFoldersSaysSo) {
  startWith(kConfigNoNotice);
  ASSERT_TRUE(s->pressCtrlKey('E'));
  box b = s->waitBox("Error!");
  ASSERT_TRUE(b);
  EXPECT_NE(b.m_strText.find("Setup up your games' \\data\\ folder in tools->setup game data folder first"),
            std::string::npos)
      << b.m_strText;
  s->answer(b, IDOK);
  EXPECT_EQ(4, s->close());
}

TEST_F(ToolsE2E, DataFolderDialogStoresAndMountsAgain) {
  packtest::archive first, second;
  first.entries = {{"textures\\one.dds", "DDS one"}};
  second.entries = {{"textures\\two.dds", "DDS two"}};
  const std::string one = dataFolder("one", first);
  const std::string two = dataFolder("two", second);
  // A model whose two textures are one in each folder.
  vtest::rmv2_model_desc m;
  vtest::rmv2_group_desc g = vtest::makeGroup(0, 32, 6, "body");
  g.textures = {{0, "textures/one.dds"}, {1, "textures/two.dds"}};
  m.lods.push_back({g});
  const std::string model = s->path("model.rigid_model_v2");
  driver::writeFile(model, bytesOf(vtest::buildModel(m)));
  startWith(std::string(kConfigNoNotice) + "data_paths = \"" + one + "\", \"" + two + "\";\r\n\r\n");
  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", model));
  s->settle();

  ASSERT_TRUE(s->chooseMenu("Setup Game Folders..."));
  box dlg = s->waitBox("Select DATA folders");
  ASSERT_TRUE(dlg);
  HWND list = GetDlgItem(dlg.m_hWnd, 1062);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
  // Remove the first, then OK.
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  s->clickButton(GetDlgItem(dlg.m_hWnd, 4));
  s->settle();
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 1);
  s->screenshot("folders_dialog");
  s->clickButton(GetDlgItem(dlg.m_hWnd, IDOK));
  ASSERT_TRUE(s->waitGone(dlg.m_hWnd));
  const std::string config = s->config();
  const size_t key = config.find("data_paths = ");
  ASSERT_NE(key, std::string::npos) << config;
  const std::string line = config.substr(key, config.find(';', key) - key);
  EXPECT_NE(line.find("\\two\\"), std::string::npos) << line;
  EXPECT_EQ(line.find("\\one\\"), std::string::npos) << line;
  // The archives were mounted again on the user-interface thread: the
  // program answers at once, and only the folder kept is mounted: the
  // extraction finds two.dds alone.
  EXPECT_TRUE(s->settle());
  HWND extract = s->findControl("Button", "Find+Upack DDS");
  ASSERT_NE(nullptr, extract);
  s->clickButton(extract);
  EXPECT_TRUE(waitFor([&] { return s->findControl("Static", "1 DDS files extracted.") != nullptr; }));
  EXPECT_EQ(driver::readFile(s->path("two.dds")), "DDS two");
  EXPECT_FALSE(driver::fileExists(s->path("one.dds")));
  EXPECT_EQ(4, s->close());
}

TEST_F(ToolsE2E, FbxToAnimConvertsABlenderArmature) {
  std::string blenderFbx = std::string(VANDRAKE_FBX_WORK) + "\\blender_armature.fbx";
  for (char& c : blenderFbx)
    if (c == '/') c = '\\';
  if (!driver::fileExists(blenderFbx)) GTEST_SKIP() << "no Blender fixture (Blender not installed)";
  const vtest::anim_desc ref = armatureReference();
  const std::string reference = s->path("armature01.anim");
  driver::writeFile(reference, bytesOf(vtest::buildAnim(ref)));
  const std::string output = s->path("converted.anim");
  startWith(kConfigNoNotice);

  box dlg = openConverterWith(blenderFbx, reference);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(session::text(GetDlgItem(dlg.m_hWnd, 10011)), "armature01");
  s->clickButton(GetDlgItem(dlg.m_hWnd, 1090));
  ASSERT_TRUE(s->fillFileDialog("Select .ANIM file", output));
  ASSERT_TRUE(waitFor([&] { return driver::fileExists(output); }));
  s->settle();
  // The progress log turns green.
  EXPECT_TRUE(logShows(dlg.m_hWnd, kLogGreen)) << session::text(GetDlgItem(dlg.m_hWnd, 10012));
  s->screenshot("converted");
  s->clickButton(GetDlgItem(dlg.m_hWnd, IDCANCEL));
  ASSERT_TRUE(s->waitGone(dlg.m_hWnd));
  // The converted file is remembered, but the configuration is not saved for
  // it: it reaches config.cfg with the next save (here: opening a model).
  EXPECT_EQ(s->config().find(lowerAscii(output)), std::string::npos);
  const std::string model = s->path("knight.rigid_model_v2");
  driver::writeFile(model, knightBytes());
  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", model));
  ASSERT_TRUE(waitFor([&] { return s->config().find(lowerAscii(output)) != std::string::npos; }));
  EXPECT_EQ(4, s->close());

  // The written animation has the reference's bones, in its order.
  const std::string bytes = driver::readFile(output);
  size_t at = 0;
  for (const auto& b : ref.bones) {
    at = bytes.find(b.first, at);
    EXPECT_NE(at, std::string::npos) << b.first;
  }
  EXPECT_NE(bytes.find("armature01"), std::string::npos);
}

// An FBX file the import cannot read: its failure in the progress log, which
// turns red, and no file written.
TEST_F(ToolsE2E, FbxToAnimShowsAFailedConversionInRed) {
  const std::string badFbx = s->path("bad.fbx");
  driver::writeFile(badFbx, std::string("Kaydara FBX Binary  \0\x1a\0 not really", 40));
  const std::string reference = s->path("armature01.anim");
  driver::writeFile(reference, bytesOf(vtest::buildAnim(armatureReference())));
  const std::string output = s->path("converted.anim");
  startWith(kConfigNoNotice);

  box dlg = openConverterWith(badFbx, reference);
  ASSERT_TRUE(dlg);
  s->clickButton(GetDlgItem(dlg.m_hWnd, 1090));
  ASSERT_TRUE(s->fillFileDialog("Select .ANIM file", output));
  s->settle();
  EXPECT_TRUE(logShows(dlg.m_hWnd, kLogRed)) << session::text(GetDlgItem(dlg.m_hWnd, 10012));
  EXPECT_NE(session::text(GetDlgItem(dlg.m_hWnd, 10012)).find("Importimg Scene... Failure"), std::string::npos);
  s->screenshot("failed");
  EXPECT_FALSE(driver::fileExists(output));
  s->clickButton(GetDlgItem(dlg.m_hWnd, IDCANCEL));
  ASSERT_TRUE(s->waitGone(dlg.m_hWnd));
  EXPECT_EQ(4, s->close());
}

TEST_F(ToolsE2E, NormalMapConvertsToTheExactBytesAndWritesNothingForABadInput) {
  // One 24-bit BLUE pixel (R, G, B) = (128, 64, 255), stored B, G, R.
  const std::string input = s->path("blue.tga");
  driver::writeFile(input, std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x18\0\xff\x40\x80", 21));
  const std::string output = s->path("orange.tga");
  startWith(kConfigNoNotice);
  ASSERT_TRUE(s->chooseMenu("Convert From BLUE to ORANGE (CA) type"));
  ASSERT_TRUE(s->fillFileDialog("Convert BLUE Type Normal Map to Orange (CA) Type, pick INPUT file...", input));
  ASSERT_TRUE(s->fillFileDialog("Convert BLUE Type Normal Map to Orange (CA) Type, pick OUTPUT file...", output));
  ASSERT_TRUE(waitFor([&] { return driver::readFile(output).size() == 43; }));
  std::string expected("\x15\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x20\x08", 18);
  expected += "written with libtarga";
  expected += std::string("\x00\x40\xff\x80", 4);  // (255, 64, 0, 128) as B, G, R, A
  EXPECT_EQ(driver::readFile(output), expected);

  // A file that is no TGA: no message, and no output file.
  const std::string bad = s->path("bad.tga");
  const std::string none = s->path("none.tga");
  driver::writeFile(bad, "not an image");
  ASSERT_TRUE(s->chooseMenu("Convert From ORANGE (CA) to BLUE type"));
  ASSERT_TRUE(s->fillFileDialog("Convert ORANGE (CA) type normal to BLUE type, pick INPUT file...", bad));
  ASSERT_TRUE(s->fillFileDialog("Convertt ORANGE (CA) type normal to BLUE type, pick OUTPUT file...", none));
  s->settle();
  EXPECT_FALSE(s->findBox(""));
  EXPECT_FALSE(driver::fileExists(none));
  EXPECT_EQ(4, s->close());
}

TEST_F(ToolsE2E, StaticExportBoneTableAndHelpWindows) {
  const std::string model = s->path("knight.rigid_model_v2");
  driver::writeFile(model, knightBytes());
  const std::string anim = s->path("humanoid01.anim");
  driver::writeFile(anim, animOf("humanoid01", 1));
  startWith(kConfigNoNotice);
  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", model));
  s->settle();

  // Ctrl+B: the model alone as FBX.
  const std::string fbx = s->path("static.fbx");
  ASSERT_TRUE(s->pressCtrlKey('B'));
  ASSERT_TRUE(s->fillFileDialog("Export STATIC Model", fbx));
  ASSERT_TRUE(waitFor([&] { return driver::readFile(fbx).size() > 100; }));
  EXPECT_EQ(driver::readFile(fbx).compare(0, 18, "Kaydara FBX Binary"), 0);
  // Once the model's file has gone, the export asks for its file but writes
  // none (it would hold no mesh), without a message.
  ASSERT_TRUE(DeleteFileA(model.c_str()));
  const std::string empty = s->path("empty.fbx");
  ASSERT_TRUE(s->pressCtrlKey('B'));
  ASSERT_TRUE(s->fillFileDialog("Export STATIC Model", empty));
  s->settle();
  EXPECT_FALSE(s->findBox(""));
  EXPECT_FALSE(driver::fileExists(empty));

  // Ctrl+Shift+G: the bone table of an animation's skeleton.
  const std::string table = s->path("humanoid01.bone_table");
  ASSERT_TRUE(s->pressCtrlKey('G', true));
  ASSERT_TRUE(s->fillFileDialog("Select .ANIM File", anim));
  ASSERT_TRUE(s->fillFileDialog("Select .bone_table File", table));
  ASSERT_TRUE(waitFor([&] { return driver::readFile(table).find("bone_7") != std::string::npos; }))
      << driver::readFile(table);
  // An .anim that cannot be read gives no table (one of no bones) and no message.
  const std::string badAnim = s->path("bad.anim");
  driver::writeFile(badAnim, "not an animation");
  const std::string noTable = s->path("bad.bone_table");
  ASSERT_TRUE(s->pressCtrlKey('G', true));
  ASSERT_TRUE(s->fillFileDialog("Select .ANIM File", badAnim));
  ASSERT_TRUE(s->fillFileDialog("Select .bone_table File", noTable));
  s->settle();
  EXPECT_FALSE(s->findBox(""));
  EXPECT_FALSE(driver::fileExists(noTable));

  // The Help windows: About is an overlapped, read-only edit window holding
  // the whole credits text (its text is its title too), Legal a rich edit
  // showing its title alone.
  ASSERT_TRUE(s->chooseMenu("Info And Credits"));
  HWND about = nullptr;
  ASSERT_TRUE(waitFor([&] { return (about = FindWindowA("Edit", nullptr)) != nullptr && IsWindowVisible(about); }));
  // Style 0xCF0A00: sizing frame, system menu and both boxes; read-only, one line.
  const DWORD mask = WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | ES_READONLY | ES_MULTILINE;
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(about, GWL_STYLE)) & mask, mask & ~static_cast<DWORD>(ES_MULTILINE));
  const std::string aboutText = session::text(about);
  EXPECT_EQ(aboutText.rfind("Vandrake", 0), 0u) << aboutText;
  EXPECT_NE(aboutText.find("Credits and acknowledgements"), std::string::npos) << aboutText;
  EXPECT_NE(aboutText.find("not made, endorsed or supported by either company."), std::string::npos) << aboutText;
  // The text the program puts there is no edit of the model.
  EXPECT_EQ(s->title().find("[edited]"), std::string::npos) << s->title();
  ASSERT_TRUE(s->chooseMenu("Legal Info about FBX SDK"));
  HWND legal = nullptr;
  ASSERT_TRUE(waitFor([&] { return (legal = FindWindowA("RICHEDIT50W", nullptr)) != nullptr && IsWindowVisible(legal); }));
  EXPECT_EQ(session::text(legal), "Legal Info About FBX SDK");
  s->screenshot("help_windows");
  EXPECT_EQ(4, s->close());
}
