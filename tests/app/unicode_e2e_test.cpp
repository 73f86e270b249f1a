// The program where many users keep it and their models: in folders whose
// names hold letters outside the code page (accented Latin, Greek, Chinese).
// It starts from such a folder, keeps config.cfg and log.txt there, and
// opens, shows, saves, mounts, extracts and exports under such names from
// the command line, the open dialog, a drop and the recent files.
#include <gtest/gtest.h>
#include "../formats/format_builders.h"
#include "../pack/pack_builder.h"
#include "../support/unicode_names.h"
#include "driver/driver.h"
#include "driver/test_support.h"

namespace {

using driver::bytesOf;
using driver::kConfigNoNotice;
using driver::lowerAscii;
using driver::waitFor;

using driver::box;
using driver::session;

// The model folder and model of these tests, and names in two more scripts.
const std::string kFolder = vtest::kUnicodeFolder;                 // "Mödel ordner é"
const std::string kModel = vtest::kUnicodeModel;                   // "Karl Fränz ü 测试.rigid_model_v2"
const std::string kGreek = vtest::kUnicodeNames[2].m_pszUtf8;     // Greek and Cyrillic
const std::string kChinese = vtest::kUnicodeNames[1].m_pszUtf8;   // "Karl Fränz ü 测试"

// The program itself lives in a folder named outside the code page.
std::string testName() { return driver::testName() + " " + kChinese; }

// A version-n model of skeleton humanoid01 with two LODs and textures.
std::string modelBytes(u32 version = 7) {
  vtest::rmv2_model_desc m;
  m.version = version;
  m.skeleton = "humanoid01";
  m.lods.push_back({vtest::makeGroup(0, 32, 12, "head"), vtest::makeGroup(3, 28, 9, "body")});
  m.lods.push_back({vtest::makeGroup(3, 28, 6, "body")});
  return bytesOf(vtest::buildModel(m));
}

// An animation of an 8-bone skeleton, enough for the model's bone weights.
std::string animBytes(const std::string& skeleton) {
  return bytesOf(vtest::buildAnim(vtest::eightBoneAnimation(skeleton)));
}

class UnicodeE2E : public driver::app_test {
protected:
  std::string sessionName() const override { return testName(); }
  void SetUp() override {
    driver::app_test::SetUp();
    m_strModelFolder = s->folder() + kFolder + "\\";
    ASSERT_TRUE(driver::makeFolders(m_strModelFolder));
    m_strModel = m_strModelFolder + kModel;
    ASSERT_TRUE(driver::writeFile(m_strModel, modelBytes()));
  }
  // A data folder named in Greek with one archive named in Chinese.
  std::string dataFolder(const packtest::archive& a) {
    const std::string data = s->folder() + kGreek + " data\\";
    driver::makeFolders(data);
    driver::writeFile(data + kChinese + ".pack", packtest::build(a));
    return data;
  }
  bool waitTitle(const std::string& fileName) {
    return waitFor([&] { return s->title().find("RMV2: [" + fileName + "]") != std::string::npos; });
  }
  std::string m_strModelFolder, m_strModel;
};

}  // namespace

// The model named on the command line opens, the title shows its name, and
// the configuration and the log stay beside the program in its own folder.
TEST_F(UnicodeE2E, CommandLineModelOpensFromAProgramInAUnicodeFolder) {
  startWith(kConfigNoNotice, "\"" + m_strModel + "\"");
  ASSERT_TRUE(waitTitle(kModel)) << s->title();
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_TRUE(s->isMenuItemEnabled("Save"));
  s->screenshot("opened");
  // The file panel shows the whole path.
  EXPECT_NE(nullptr, s->findControl("Edit", m_strModel)) << "no panel shows " << m_strModel;

  const std::string log = s->log();
  EXPECT_NE(std::string::npos, log.find("Vandrake 0.X debugging log")) << "no log beside the program";
  EXPECT_NE(std::string::npos, log.find("command line processed: " + m_strModel)) << log;
  EXPECT_NE(0u, s->findMenuItem("1; " + lowerAscii(m_strModel)));
  EXPECT_EQ(4, s->close());
  // The configuration beside the program holds the path in UTF-8.
  EXPECT_NE(std::string::npos, s->config().find("\"" + lowerAscii(m_strModel) + "\"")) << s->config();
  EXPECT_TRUE(driver::fileExists(s->path("config.cfg")));
}

// File > Open, a drop, and the recent files, also after a restart; an error
// box names an empty file by its whole name.
TEST_F(UnicodeE2E, OpenDialogDropAndRecentFilesOpenUnicodeModels) {
  const std::string second = m_strModelFolder + kGreek + ".rigid_model_v2";
  const std::string damaged = m_strModelFolder + kChinese + " empty.rigid_model_v2";
  driver::writeFile(second, modelBytes(6));
  driver::writeFile(damaged, std::string());
  startWith(kConfigNoNotice);

  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", m_strModel));
  ASSERT_TRUE(waitTitle(kModel)) << s->title();
  s->screenshot("open_dialog");

  ASSERT_TRUE(s->dropFile(second));
  ASSERT_TRUE(waitTitle(kGreek + ".rigid_model_v2")) << s->title();
  s->screenshot("dropped");

  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", damaged));
  box b = s->waitBox("Error!");
  ASSERT_TRUE(b);
  EXPECT_NE(std::string::npos, b.m_strText.find(damaged)) << b.m_strText;
  s->screenshot("error_names_the_file");
  s->answer(b, IDOK);
  ASSERT_TRUE(s->waitGone(b.m_hWnd));
  s->settle();

  // Newest first: the empty file, the dropped one, the first one. The list
  // keeps its paths lower-cased in A-Z, and so does the title of a model
  // opened from it; every other character stays.
  const std::string first = lowerAscii(m_strModel);
  EXPECT_NE(0u, s->findMenuItem("2; " + lowerAscii(second)));
  ASSERT_NE(0u, s->findMenuItem("3; " + first));
  ASSERT_TRUE(s->chooseMenu("3; " + first));
  ASSERT_TRUE(waitTitle(lowerAscii(kModel))) << s->title();
  EXPECT_EQ(4, s->close());

  // After a restart the recent files come from config.cfg, whole.
  session again(VANDRAKE_APP_WORK, VANDRAKE_APP_OUTPUT, testName(), false);
  ASSERT_TRUE(again.start(VANDRAKE_EXE));
  ASSERT_NE(nullptr, again.waitMainWindow());
  again.settle();
  EXPECT_NE(0u, again.findMenuItem("2; " + lowerAscii(damaged)));
  ASSERT_TRUE(again.chooseMenu("1; " + first));
  again.settle();
  EXPECT_TRUE(waitFor([&] { return again.title().find("RMV2: [" + lowerAscii(kModel) + "]") != std::string::npos; }))
      << again.title();
  again.screenshot("recent_after_restart");
  EXPECT_EQ(4, again.close());
}

// Save keeps the bytes, Save As writes into another folder named outside the
// code page.
TEST_F(UnicodeE2E, SaveAndSaveAsUnderUnicodeNames) {
  startWith(kConfigNoNotice, "\"" + m_strModel + "\"");
  ASSERT_TRUE(waitTitle(kModel)) << s->title();
  ASSERT_TRUE(s->chooseMenu("Save"));
  s->settle();
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_TRUE(driver::readFile(m_strModel) == modelBytes());

  const std::string other = s->folder() + kGreek + "\\";
  ASSERT_TRUE(driver::makeFolders(other));
  const std::string out = other + kChinese + " copy.rigid_model_v2";
  ASSERT_TRUE(s->chooseMenu("Save As..."));
  ASSERT_TRUE(s->fillFileDialog("Save .rigid_model_v2 File", out));
  ASSERT_TRUE(waitFor([&] { return driver::fileExists(out); })) << out;
  s->settle();
  EXPECT_TRUE(driver::readFile(out) == modelBytes());
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_EQ(4, s->close());
}

// A data folder and its archive named outside the code page are mounted, and
// the model's textures are extracted beside it and into a folder picked with
// "Select Dir...".
TEST_F(UnicodeE2E, DataFolderMountsAndTexturesExtractUnderUnicodeNames) {
  packtest::archive a;
  a.magic = "PFH4";
  a.entries = {{"textures\\head_diffuse.dds", "DDS head diffuse"},
               {"textures\\head_normal.dds", "DDS head normal"},
               {"textures\\body_diffuse.dds", "DDS body diffuse"}};
  const std::string data = dataFolder(a);
  startWith(std::string(kConfigNoNotice) + "data_paths = \"" + data + "\";\r\n\r\n", "\"" + m_strModel + "\"");
  ASSERT_TRUE(waitTitle(kModel)) << s->title();
  EXPECT_FALSE(s->findBox("Error!")) << "the data folder did not mount";
  EXPECT_NE(std::string::npos, s->log().find("[PACK FILE] 1 : " + kChinese + ".pack")) << s->log();

  const auto extract = [&](const std::string& into) {
    HWND button = s->findControl("Button", "Find+Upack DDS");
    if (!button) button = s->findControl("Button", "Extract DDS");
    ASSERT_NE(nullptr, button);
    s->clickButton(button);
    // Three of the four textures are in the archive: the panel counts them.
    EXPECT_TRUE(waitFor([&] { return driver::fileExists(into + "body_diffuse.dds"); })) << into;
    s->settle();
    EXPECT_NE(nullptr, s->findControl("Static", "3 DDS files extracted."));
    EXPECT_EQ("DDS head diffuse", driver::readFile(into + "head_diffuse.dds")) << into;
    EXPECT_EQ("DDS body diffuse", driver::readFile(into + "body_diffuse.dds")) << into;
  };
  extract(m_strModelFolder);

  const std::string picked = s->folder() + kChinese + " textures";
  ASSERT_TRUE(driver::makeFolders(picked));
  HWND select = s->findControl("Button", "Select Dir...");
  ASSERT_NE(nullptr, select);
  s->clickButton(select);
  ASSERT_TRUE(s->fillFileDialog("Select Folder", picked));
  s->settle();
  extract(picked + "\\");
  s->screenshot("extracted");

  // The picker cancelled: the folder chosen before is forgotten, and the next
  // extraction goes beside the model again.
  for (const char* f : {"head_diffuse.dds", "head_normal.dds", "body_diffuse.dds"}) {
    const std::string name = m_strModelFolder + f;
    std::wstring w(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, &w[0], static_cast<int>(w.size()));
    DeleteFileW(w.c_str());
  }
  ASSERT_FALSE(driver::fileExists(m_strModelFolder + "body_diffuse.dds"));
  s->clickButton(select);
  box picker = s->waitBox("Select Folder");
  ASSERT_TRUE(picker) << "no folder picker";
  s->answer(picker, IDCANCEL);
  ASSERT_TRUE(s->waitGone(picker.m_hWnd));
  s->settle();
  extract(m_strModelFolder);
  EXPECT_EQ(4, s->close());
}

// The clipboard's UTF-16 text ("" when it holds none or cannot be opened).
std::wstring clipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(data))) text = p;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// A version-5 model keeps its texture paths in UTF-16: a path with letters
// outside ASCII is shown as such, Copy takes the letters selected in it, a
// save without an edit keeps every byte, and an edit is saved as its letters.
TEST_F(UnicodeE2E, Version5TexturePathsOutsideAsciiAreShownCopiedAndSaved) {
  vtest::rmv2_model_desc m;
  m.version = 5;
  m.skeleton = "humanoid01";
  m.lods.push_back({vtest::makeGroup(0, 32, 12, "caf\xC3\xA9"), vtest::makeGroup(3, 28, 9, "body")});
  const std::string original = bytesOf(vtest::buildModel(m));
  ASSERT_TRUE(driver::writeFile(m_strModel, original));
  startWith(kConfigNoNotice, "\"" + m_strModel + "\"");
  ASSERT_TRUE(waitTitle(kModel)) << s->title();
  HWND name = s->findControl("Edit", "caf\xC3\xA9_diffuse.dds");
  ASSERT_NE(nullptr, name) << "the panel does not show the path as it is";

  // The selection counts letters: "f\u00E9_d" is the third to sixth.
  DWORD_PTR r = 0;
  SendMessageTimeoutW(name, EM_SETSEL, 2, 6, SMTO_ABORTIFHUNG, driver::kGenerousMs, &r);
  ASSERT_TRUE(s->chooseMenu("Copy"));
  s->settle();
  EXPECT_TRUE(waitFor([&] { return clipboardText() == L"f\u00E9_d"; })) << "copied the wrong text";

  ASSERT_TRUE(s->chooseMenu("Save"));
  s->settle();
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_TRUE(driver::readFile(m_strModel) == original) << "a save without an edit changed the model";

  // The user types a new name into the box: the path becomes "textures/\u00FC.dds".
  SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"\u00FC.dds"), SMTO_ABORTIFHUNG, driver::kGenerousMs, &r);
  s->settle();
  ASSERT_TRUE(s->chooseMenu("Save"));
  s->settle();
  m.lods[0][0].textures[0].second = "textures/\xC3\xBC.dds";
  const std::string edited = bytesOf(vtest::buildModel(m));
  EXPECT_TRUE(waitFor([&] { return driver::readFile(m_strModel) == edited; })) << "the edit was not saved as typed";
  EXPECT_EQ(4, s->close());
}

// The batch export of the open model, every LOD, into `root` (the folder the
// configuration gives), opened by its key or, `byMenu`, from the menu (the
// menus' keys wait while the 3D view is open): the files' path without
// "__<animation>.fbx".
std::string exportAllInto(session& app, const std::string& root, const std::string& modelName, bool byMenu = false) {
  EXPECT_TRUE(byMenu ? app.chooseMenu("Export Model+Skeleton+ANIM") : app.pressCtrlKey('E'));
  box dlg = app.waitBox("Export Model+Skeleton+Animations as FBX/DAE");
  EXPECT_TRUE(dlg);
  if (!dlg) return std::string();
  const auto item = [&](int id) { return GetDlgItem(dlg.m_hWnd, id); };
  EXPECT_TRUE(waitFor([&] {
    const std::string t = session::text(item(1030));
    return t.size() > 5 && t.compare(t.size() - 5, 5, "Done!") == 0;
  })) << session::text(item(1030));
  // The dialog shows the export folder and the model by their names.
  EXPECT_EQ(lowerAscii(root), session::text(item(1103)));
  EXPECT_EQ(modelName, session::text(item(10009)));
  SendMessageA(item(10008), LB_SETSEL, TRUE, -1);  // every LOD
  app.clickButton(item(1046));  // "Select ALL items in List!"
  app.settle();
  app.clickButton(item(152));   // "Export FBX"
  EXPECT_TRUE(waitFor([&] { return session::text(item(1045)) == "Done. Files Exported: 2"; }))
      << session::text(item(1045));
  app.screenshot("exported");
  PostMessageA(dlg.m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(app.waitGone(dlg.m_hWnd));
  const std::string name = modelName.substr(0, modelName.rfind('.'));
  return root + "\\exports\\" + name + "\\" + name;
}

// FBX to ANIM, opened as the export: the FBX file's take converted for the
// reference animation's bones into `output`; the reference's skeleton shows
// in the dialog.
void convertFbxToAnim(session& app, const std::string& fbx, const std::string& reference, const std::string& output,
                      bool byMenu = false) {
  ASSERT_TRUE(byMenu ? app.chooseMenu("Convert FBX animation to .ANIM") : app.pressCtrlKey('C', true));
  box dlg = app.waitBox("FBX to ANIM Conerter....");
  ASSERT_TRUE(dlg);
  app.clickButton(GetDlgItem(dlg.m_hWnd, 1038));
  ASSERT_TRUE(app.fillFileDialog("Select .fbx file", fbx));
  app.clickButton(GetDlgItem(dlg.m_hWnd, 1037));
  ASSERT_TRUE(app.fillFileDialog("Select .ANIM file", reference));
  app.settle();
  EXPECT_EQ(session::text(GetDlgItem(dlg.m_hWnd, 10011)), "humanoid01");
  app.clickButton(GetDlgItem(dlg.m_hWnd, 1090));
  ASSERT_TRUE(app.fillFileDialog("Select .ANIM file", output));
  ASSERT_TRUE(waitFor([&] { return driver::fileExists(output); }));
  app.settle();
  app.screenshot("converted");
  EXPECT_FALSE(app.findBox("Error!"));
  app.clickButton(GetDlgItem(dlg.m_hWnd, IDCANCEL));
  ASSERT_TRUE(app.waitGone(dlg.m_hWnd));
}

// The batch export finds the skeleton and animations in the Unicode data
// folder and writes into an export folder named outside the code page.
TEST_F(UnicodeE2E, BatchExportWritesIntoAUnicodeFolder) {
  packtest::archive a;
  a.entries = {{"animations\\skeletons\\humanoid01.anim", animBytes("humanoid01")},
               {"animations\\battle\\walk_01.anim", animBytes("humanoid01")}};
  const std::string data = dataFolder(a);
  const std::string root = s->folder() + kFolder + " exports";
  driver::makeFolders(root + "\\");
  startWith(std::string(kConfigNoNotice) + "data_paths = \"" + data + "\";\r\n\r\nfolder_box_text_saved = \"" + root +
                "\";\r\n\r\n",
            "\"" + m_strModel + "\"");
  ASSERT_TRUE(waitTitle(kModel)) << s->title();
  const std::string out = exportAllInto(*s, root, kModel);
  ASSERT_FALSE(out.empty());
  for (const char* anim : {"__humanoid01.fbx", "__walk_01.fbx"})
    EXPECT_EQ(driver::readFile(out + anim).compare(0, 18, "Kaydara FBX Binary"), 0) << out + anim;
  EXPECT_EQ(4, s->close());
}

// A modder's round trip with the 3D view open and the mod pack mounted: a
// model of 40,000 points exported (its arrays large enough to be read a
// piece at a time), its animation's FBX converted back into an ".anim"
// under names outside the code page, and the same again by the keys after
// a restart, to the same bytes; the view stays open through it all.
TEST_F(UnicodeE2E, ExportedAnimationConvertsBackWithTheViewOpenAndAfterARestart) {
  vtest::rmv2_model_desc m;
  m.version = 7;
  m.skeleton = "humanoid01";
  m.lods.push_back({vtest::makeGroup(3, 28, 40000, "body")});
  ASSERT_TRUE(driver::writeFile(m_strModel, bytesOf(vtest::buildModel(m))));
  packtest::archive a;
  a.entries = {{"animations\\skeletons\\humanoid01.anim", animBytes("humanoid01")},
               {"animations\\battle\\walk_01.anim", animBytes("humanoid01")}};
  const std::string data = dataFolder(a);
  const std::string root = s->folder() + kFolder + " exports";
  driver::makeFolders(root + "\\");
  const std::string config = std::string(kConfigNoNotice) + "data_paths = \"" + data +
                             "\";\r\n\r\nfolder_box_text_saved = \"" + root + "\";\r\n\r\n";
  startWith(config, "\"" + m_strModel + "\"");
  ASSERT_TRUE(waitTitle(kModel)) << s->title();
  HWND button = s->findControl("Button", " D3D Rendering/Animation");
  ASSERT_NE(nullptr, button);
  s->clickButton(button);
  HWND view = s->waitTopWindow("Vandrake GFX-D3D11");
  ASSERT_NE(nullptr, view) << "the 3D view did not open";
  s->settle();

  const std::string out = exportAllInto(*s, root, kModel, true);
  ASSERT_FALSE(out.empty());
  const std::string fbx = out + "__walk_01.fbx";
  const std::string reference = m_strModelFolder + kChinese + " humanoid01.anim";
  ASSERT_TRUE(driver::writeFile(reference, animBytes("humanoid01")));
  const std::string first = m_strModelFolder + kGreek + " walk.anim";
  ASSERT_NO_FATAL_FAILURE(convertFbxToAnim(*s, fbx, reference, first, true));
  EXPECT_TRUE(IsWindow(view)) << "the view closed";
  const std::string converted = driver::readFile(first);
  size_t at = 0;
  for (int b = 0; b < 8; ++b) {
    at = converted.find("bone_" + std::to_string(b), at);
    EXPECT_NE(at, std::string::npos) << "bone_" << b;
  }
  EXPECT_NE(converted.find("humanoid01"), std::string::npos);
  EXPECT_EQ(4, s->close());

  session again(VANDRAKE_APP_WORK, VANDRAKE_APP_OUTPUT, testName(), false);
  ASSERT_TRUE(again.start(VANDRAKE_EXE, "\"" + m_strModel + "\""));
  ASSERT_NE(nullptr, again.waitMainWindow());
  again.settle();
  const std::string second = m_strModelFolder + kGreek + " walk again.anim";
  ASSERT_NO_FATAL_FAILURE(convertFbxToAnim(again, fbx, reference, second));
  EXPECT_EQ(driver::readFile(second), converted) << "the same file converts to other bytes after a restart";
  EXPECT_EQ(4, again.close());
}
