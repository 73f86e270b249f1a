// The program as a user meets it: vandrake.exe started in a prepared folder,
// driven through its windows, menus, keys and file dialogs; the checks read
// the files it writes, its configuration, its log and its exit code.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <cstring>
#include <iterator>
#include "../formats/format_builders.h"
#include "../pack/pack_builder.h"
#include "driver/driver.h"
#include "driver/test_support.h"
#include "resources/tools_ids.h"

namespace {

using driver::testName;
using driver::bytesOf;
using driver::kConfigNoNotice;

using driver::box;
using driver::session;

// A version-n model with two LODs, textures in every group.
vtest::rmv2_model_desc makeModel(u32 version) {
  vtest::rmv2_model_desc m;
  m.version = version;
  m.lods.push_back({vtest::makeGroup(0, 32, 12, "head"), vtest::makeGroup(3, 28, 9, "body")});
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "head")});
  return m;
}

std::string modelBytes(u32 version) { return bytesOf(vtest::buildModel(makeModel(version))); }

// The data folder with one archive that holds the model's DDS files.
std::string dataFolderConfig(session& s) {
  const std::string data = s.folder() + "data\\";
  driver::makeFolders(data);
  packtest::archive a;
  a.magic = "PFH4";
  a.entries = {{"textures\\head_diffuse.dds", "DDS head diffuse"},
               {"textures\\head_normal.dds", "DDS head normal"},
               {"textures\\body_diffuse.dds", "DDS body diffuse"}};
  driver::writeFile(data + "textures.pack", packtest::build(a));
  return std::string(kConfigNoNotice) + "data_paths = \"" + data + "\";\r\n\r\n";
}

class AppE2E : public driver::app_test {
protected:
  // Opens a file through File > Open.
  void openThroughMenu(const std::string& path) {
    ASSERT_TRUE(s->chooseMenu("Open"));
    ASSERT_TRUE(s->fillFileDialog("Open File", path)) << path;
    s->settle();
  }
  // Waits until the file's bytes differ from before (written through a
  // replace, so its bytes or its time change).
  static bool waitWritten(const std::string& path, FILETIME before, DWORD timeoutMs = driver::kGenerousMs) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
      WIN32_FILE_ATTRIBUTE_DATA a{};
      if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a) && CompareFileTime(&a.ftLastWriteTime, &before) != 0)
        return true;
      Sleep(20);
    }
    return false;
  }
  static FILETIME writeTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a);
    return a.ftLastWriteTime;
  }
};

// ---------------------------------------------------------------- the soaks' leak check

// Rounds of a soak with the given handle counts and a flat working set.
driver::usage_rounds soakRounds(std::initializer_list<unsigned long long> handles) {
  driver::usage_rounds rounds;
  for (unsigned long long h : handles) rounds.push_back({{"handles", h}, {"gdi", 385}, {"workingset", 400u << 20}});
  return rounds;
}

TEST(SoakCheck, HandlesMadeOnceAndUpsAndDownsPassWhileALeakFails) {
  auto madeOnce = soakRounds({49, 49, 50, 51, 51, 51, 51, 51});
  driver::expectFlatUsage(madeOnce, {"handles", "gdi"});
  auto upAndDown = soakRounds({49, 50, 49, 50, 49, 50, 49, 50});
  driver::expectFlatUsage(upAndDown, {"handles", "gdi"});
  auto leak = soakRounds({49, 50, 51, 52, 53, 54, 55, 56});
  EXPECT_NONFATAL_FAILURE(driver::expectFlatUsage(leak, {"handles", "gdi"}), "handles rose in 7 rounds");
  auto slowLeak = soakRounds({49, 49, 50, 50, 51, 51, 52, 52});
  EXPECT_NONFATAL_FAILURE(driver::expectFlatUsage(slowLeak, {"handles", "gdi"}), "handles rose in 3 rounds");
  auto gdiLeak = soakRounds({49, 49, 49, 49});
  gdiLeak[3]["gdi"] = 386;
  EXPECT_NONFATAL_FAILURE(driver::expectFlatUsage(gdiLeak, {"handles", "gdi"}), "gdi in round 4");
  auto growing = soakRounds({49, 49, 49, 49, 49, 49, 49, 49});
  for (size_t r = 0; r < growing.size(); ++r) growing[r]["workingset"] += r * (16u << 20);
  EXPECT_NONFATAL_FAILURE(driver::expectFlatUsage(growing, {"handles", "gdi"}), "left out");
}

// ---------------------------------------------------------------- start-up and shutdown

TEST_F(AppE2E, FirstRunNoticeShowsOnceAndIsRemembered) {
  ASSERT_TRUE(s->start(VANDRAKE_EXE));
  box notice = s->waitBox("Important!");
  ASSERT_TRUE(notice) << "no first-run notice";
  EXPECT_NE(std::string::npos, notice.m_strText.find("Setup Game Folders")) << notice.m_strText;
  s->screenshot("first_run_notice");
  s->answer(notice, IDOK);
  ASSERT_NE(nullptr, s->waitMainWindow());
  EXPECT_EQ(4, s->close());
  const std::string config = s->config();
  const size_t key = config.find("first_time = ");
  ASSERT_NE(std::string::npos, key) << config;
  EXPECT_NE(std::string::npos, config.substr(key, config.find(';', key) - key).find("\"no\"")) << config;

  // The second start shows no notice.
  session again(VANDRAKE_APP_WORK, VANDRAKE_APP_OUTPUT, testName(), false);
  ASSERT_TRUE(again.start(VANDRAKE_EXE));
  ASSERT_NE(nullptr, again.waitMainWindow());
  again.settle();
  EXPECT_FALSE(again.findBox("Important!"));
  again.screenshot("second_start");
  EXPECT_EQ(4, again.close());
}

TEST_F(AppE2E, MenuBarHasEveryEntryWithItsExactTextAndModelItemsStartGrey) {
  startWith(kConfigNoNotice);
  s->screenshot("menus");
  // Every item in bar order, with the popups above it and its text as the
  // menu holds it: blanks, double tabs and accelerator texts included.
  struct item {
    const char* path;
    const char* text;
    bool enabled;
  } items[] = {{"&File>", "&Open \t\t Ctrl+O", true},
               {"&File>", "&Save As...", false},
               {"&File>", "&Save \t\t Ctrl+S", false},
               {"&File>", "Export STATIC model...", false},
               {"&File>", "Export Model+Skeleton+ANIM\tCtrl + E", true},
               {"&File>", "Patch from v6 to v7 (WH)\tCtrl + P", false},
               {"&File>Normal Maps...>", "Convert From BLUE to ORANGE (CA) type\tCtrl+ Shift + O", true},
               {"&File>Normal Maps...>", "Convert From ORANGE (CA) to BLUE type\tCtrl+ Shift + B", true},
               {"&File>", "Re-read .pack files...\tCtrl + R", true},
               {"&File>", "Reset \t\t Ctrl+L", false},
               {"&File>", "E&xit \t\t Alt+F4", true},
               {"&Edit>", "Test...\tCtrl + T", true},
               {"&Edit>", "&Copy \t\t Ctrl+C", false},
               {"&Edit>", "&Paste \t\t Ctrl+V", false},
               {"Tools>", "Setup Game Folders...", true},
               {"&Animations>", "Convert FBX animation to .ANIM\t Ctrl+Shift+C", true},
               {"&Animations>", "Generate .bone_table From .ANIM\t Ctrl+Shift+G", true},
               {"&Variants>", "&Open .variantmeshdefintion file\t", true},
               {"&Help>", "&Info And Credits", true},
               {"&Help>", "&Legal Info about FBX SDK", true}};
  const std::vector<session::menu_entry> shown = s->menus();
  ASSERT_EQ(std::size(items), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(items[i].path, shown[i].m_strPath) << i;
    EXPECT_EQ(items[i].text, shown[i].m_strText) << i;
    EXPECT_EQ(items[i].enabled, shown[i].m_bEnabled) << shown[i].m_strText;
  }
  EXPECT_EQ(10004u, s->findMenuItem("Open"));
  EXPECT_EQ(10005u, s->findMenuItem("Save"));
  EXPECT_EQ(10006u, s->findMenuItem("Reset"));
  EXPECT_EQ(10003u, s->findMenuItem("Exit"));
  // "Exit" leaves the program running; closing the window ends it with 4.
  ASSERT_TRUE(s->chooseMenu("Exit"));
  s->settle();
  EXPECT_TRUE(s->running());
  EXPECT_EQ(4, s->close());
}

TEST_F(AppE2E, ClosingExitsWithFourAlsoWithTheViewOpen) {
  const std::string model = modelBytes(7);
  for (bool withView : {false, true}) {
    SCOPED_TRACE(withView ? "view open" : "no view");
    session one(VANDRAKE_APP_WORK, VANDRAKE_APP_OUTPUT, testName() + (withView ? "_view" : "_plain"));
    const std::string path = one.path("model.rigid_model_v2");
    const std::string bad = one.path("bad.rigid_model_v2");
    driver::writeFile(path, model);
    driver::writeFile(bad, model.substr(0, 300));
    one.writeConfig(kConfigNoNotice);
    ASSERT_TRUE(one.start(VANDRAKE_EXE, "\"" + path + "\""));
    ASSERT_NE(nullptr, one.waitMainWindow());
    one.settle();
    if (withView) {
      HWND button = one.findControl("Button", " D3D Rendering/Animation");
      ASSERT_NE(nullptr, button);
      one.clickButton(button);
      HWND view = one.waitTopWindow("Vandrake GFX-D3D11");
      ASSERT_NE(nullptr, view) << "the 3D view did not open";
      // The model's textures are in no archive: it is drawn without them,
      // and no box interrupts.
      one.settle();
      EXPECT_FALSE(one.findBox("Missing textures"));
      one.screenshot("view_open");
      // While the view is open: a failed open leaves the view its model.
      ASSERT_TRUE(one.chooseMenu("Open"));
      ASSERT_TRUE(one.fillFileDialog("Open File", bad));
      box b = one.waitBox("Error!");
      ASSERT_TRUE(b);
      one.answer(b, IDOK);
      ASSERT_TRUE(one.waitGone(b.m_hWnd));
      one.settle();
      EXPECT_NE(std::string::npos, one.title().find("model.rigid_model_v2")) << one.title();
      one.screenshot("view_after_failed_open");
      // (Another model opened while the view draws: the view tests.)
    }
    EXPECT_EQ(4, one.close());
    // Opening and closing write no lines of their own.
    const std::string log = one.log();
    EXPECT_EQ(std::string::npos, log.find("main_window::openFile")) << log;
    EXPECT_EQ(std::string::npos, log.find("main_window::processClose")) << log;
  }
}

// ---------------------------------------------------------------- command line

TEST_F(AppE2E, ModelNamedOnTheCommandLineOpensQuotedOrNot) {
  const std::string model = modelBytes(7);
  struct form {
    const char* name;
    bool quoted;
  } forms[] = {{"quoted", true}, {"bare", false}};
  for (const form& f : forms) {
    SCOPED_TRACE(f.name);
    session one(VANDRAKE_APP_WORK, VANDRAKE_APP_OUTPUT, testName() + "_" + f.name);
    const std::string path = one.path("unit_model.rigid_model_v2");
    driver::writeFile(path, model);
    one.writeConfig(kConfigNoNotice);
    ASSERT_TRUE(one.start(VANDRAKE_EXE, f.quoted ? "\"" + path + "\"" : path));
    ASSERT_NE(nullptr, one.waitMainWindow());
    one.settle();
    one.screenshot("opened");
    EXPECT_FALSE(one.findBox("Error!"));
    const std::string title = one.title();
    EXPECT_NE(std::string::npos, title.find("RMV2: [unit_model.rigid_model_v2]")) << title;
    EXPECT_EQ(std::string::npos, title.find("*[edited]")) << title;
    EXPECT_NE(std::string::npos, one.log().find("command line processed: " + path)) << one.log();
    EXPECT_TRUE(one.isMenuItemEnabled("Save"));
    EXPECT_TRUE(one.isMenuItemEnabled("Patch from v6 to v7 (WH)"));
    // The opened path heads the recent files.
    EXPECT_NE(std::string::npos, one.config().find("config_recent_files")) << one.config();
    EXPECT_NE(0u, one.findMenuItem("1; " + std::string(CharLowerA(&std::string(path)[0]))));
    EXPECT_EQ(4, one.close());
  }
}

// ---------------------------------------------------------------- saving

// Ctrl+S on a model opened and not edited writes the model as read, with
// every texture path as its field: bytes left after a path's terminator
// become zeros. A version-5 model's UTF-16 paths keep every byte.
TEST_F(AppE2E, OpenThenCtrlSWritesThePathsAsTheirFields) {
  startWith(dataFolderConfig(*s));
  struct row {
    u32 version;
    std::string path;   // the first texture path as the file holds it
    size_t after;       // a byte after its terminator, inside its field
  } rows[] = {{7, "textures/head_diffuse.dds", 200},
              {5, std::string("t\0e\0x\0t\0u\0r\0e\0s\0/\0h\0e\0a\0d\0_\0", 28), 500}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.version);
    const std::string path = s->path("model_v" + std::to_string(r.version) + ".rigid_model_v2");
    std::string bytes = modelBytes(r.version);
    const size_t at = bytes.find(r.path);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ('\0', bytes[at + r.after]);
    bytes[at + r.after] = 'X';
    driver::writeFile(path, bytes);
    openThroughMenu(path);
    EXPECT_NE(std::string::npos, s->title().find("RMV2: [model_v" + std::to_string(r.version))) << s->title();
    const FILETIME before = writeTime(path);
    Sleep(50);
    ASSERT_TRUE(s->pressCtrlKey('S'));
    ASSERT_TRUE(waitWritten(path, before)) << "Ctrl+S wrote nothing";
    s->settle();
    s->screenshot("saved_v" + std::to_string(r.version));
    std::string expected = bytes;
    if (r.version != 5) expected[at + r.after] = '\0';
    EXPECT_TRUE(driver::readFile(path) == expected);
  }
  EXPECT_EQ(4, s->close());
}

TEST_F(AppE2E, EditingOneTexturePathChangesOnlyThoseBytes) {
  const std::string path = s->path("model.rigid_model_v2");
  const std::string bytes = modelBytes(7);
  driver::writeFile(path, bytes);
  startWith(kConfigNoNotice, "\"" + path + "\"");
  HWND name = s->findControl("Edit", "head_diffuse.dds");
  ASSERT_NE(nullptr, name) << "the first texture row shows no file name";
  s->typeText(name, "head_red.dds");
  s->settle();
  EXPECT_NE(std::string::npos, s->title().find("*[edited]")) << s->title();
  s->screenshot("edited");
  // A file that cannot be replaced (another program holds it): the save says
  // so and changes nothing.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  ASSERT_TRUE(s->chooseMenu("Save"));
  box refused = s->waitBox("Error!");
  ASSERT_TRUE(refused) << "a failed save reported nothing";
  EXPECT_NE(std::string::npos, refused.m_strText.find("saveToDisk")) << refused.m_strText;
  s->screenshot("save_refused");
  s->answer(refused, IDOK);
  ASSERT_TRUE(s->waitGone(refused.m_hWnd));
  s->settle();
  CloseHandle(held);
  EXPECT_TRUE(driver::readFile(path) == bytes);
  EXPECT_NE(std::string::npos, s->title().find("*[edited]")) << s->title();
  EXPECT_FALSE(driver::fileExists(path + ".vdtmp"));

  const FILETIME before = writeTime(path);
  Sleep(50);
  ASSERT_TRUE(s->chooseMenu("Save"));
  ASSERT_TRUE(waitWritten(path, before));
  s->settle();
  EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();

  const std::string after = driver::readFile(path);
  ASSERT_EQ(bytes.size(), after.size());
  const size_t at = bytes.find("textures/head_diffuse.dds");
  ASSERT_NE(std::string::npos, at);
  std::string expected = bytes;
  std::string field = "textures/head_red.dds";
  field.resize(256, '\0');
  expected.replace(at, 256, field);
  EXPECT_TRUE(after == expected) << "bytes outside the edited path changed";
  EXPECT_EQ(4, s->close());
}

TEST_F(AppE2E, RealVersion7ModelKeepsItsExtraHeaderBytesThroughEditAndSave) {
  const std::string path = s->path("real_v7.rigid_model_v2");
  const std::string bytes = driver::readFile(std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_rigidmodel_v7.rigid_model_v2");
  ASSERT_FALSE(bytes.empty());
  driver::writeFile(path, bytes);
  startWith(kConfigNoNotice, "\"" + path + "\"");
  ASSERT_FALSE(s->findBox("Error!"));
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [real_v7.rigid_model_v2]")) << s->title();

  // The first texture row: edit its file name, then save as a new file.
  std::vector<HWND> edits = s->controls("Edit");
  HWND name = nullptr;
  std::string oldName;
  for (HWND e : edits) {
    if (GetDlgCtrlID(e) != 128) continue;
    name = e;
    oldName = session::text(e);
    break;
  }
  ASSERT_NE(nullptr, name);
  ASSERT_FALSE(oldName.empty());
  ASSERT_NE("...", oldName);
  s->typeText(name, "vandrake_edit.dds");
  s->settle();
  s->screenshot("edited");
  const std::string out = s->path("saved_as.rigid_model_v2");
  ASSERT_TRUE(s->chooseMenu("Save As..."));
  ASSERT_TRUE(s->fillFileDialog("Save .rigid_model_v2 File", out));
  s->settle();
  ASSERT_TRUE(driver::fileExists(out));
  const std::string after = driver::readFile(out);
  ASSERT_EQ(bytes.size(), after.size());
  // Only bytes of that one texture path differ.
  size_t first = std::string::npos, last = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != after[i]) {
      if (first == std::string::npos) first = i;
      last = i;
    }
  ASSERT_NE(std::string::npos, first);
  EXPECT_LT(last - first, 256u);
  const size_t at = after.find("vandrake_edit.dds");
  ASSERT_NE(std::string::npos, at);
  EXPECT_LE(at, first);
  EXPECT_LT(last, at + 256);
  EXPECT_EQ(4, s->close());
}

// ---------------------------------------------------------------- patching

TEST_F(AppE2E, PatchingVersion6GivesTheVersion7Bytes) {
  const std::string path = s->path("old.rigid_model_v2");
  driver::writeFile(path, modelBytes(6));
  startWith(kConfigNoNotice, "\"" + path + "\"");
  const std::string out = s->path("patched.rigid_model_v2");
  ASSERT_TRUE(s->chooseMenu("Patch from v6 to v7 (WH)"));
  ASSERT_TRUE(s->fillFileDialog("Save Patched RigidModel File", out));
  s->settle();
  s->screenshot("patched");
  EXPECT_FALSE(s->findBox("Error!"));
  ASSERT_TRUE(driver::fileExists(out));
  EXPECT_TRUE(driver::readFile(out) == modelBytes(7));
  // The loaded model stays version 6: patching again gives the same bytes.
  EXPECT_TRUE(driver::readFile(path) == modelBytes(6));
  EXPECT_EQ(4, s->close());
}

// Fills a save dialog with a file that exists; when the dialog asks whether
// to replace it, the answer is Yes.
bool chooseExistingFile(session& s, const std::string& title, const std::string& path) {
  box dialog = s.waitBox(title);
  if (!dialog) return false;
  if (s.fillFileDialog(title, path, 0)) return true;
  // The dialog ends by itself or asks first, however long either takes.
  box question;
  driver::waitFor([&] {
    if (!IsWindow(dialog.m_hWnd)) return true;
    for (HWND h : s.topWindows())
      if (h != dialog.m_hWnd && GetDlgItem(h, IDYES)) question.m_hWnd = h;
    return question.m_hWnd != nullptr;
  });
  if (question) s.answer(question, IDYES);
  return s.waitGone(dialog.m_hWnd);
}

// Versions 7 and 8 are refused with a box; a version-5 model, whose layout
// the patch cannot convert, writes no file and shows nothing (the patch
// reports no outcome). Nor does a version-6 model patched onto a read-only
// file, which stays as it was.
TEST_F(AppE2E, RefusedPatchesSayWhy) {
  struct row {
    u32 version;
    const char* title;  // null: no box
    const char* phrase;
  } rows[] = {{5, nullptr, nullptr},
              {6, "", nullptr},
              {7, "Invalid Operation Requested!", "This RigidModel file is already version 7!"},
              {8, "Invalid Operation Requested!", "version 8 (Three Kingdoms), and cannot be patched!"}};
  startWith(kConfigNoNotice);
  driver::writeFile(s->path("locked.rigid_model_v2"), "locked");
  ASSERT_TRUE(SetFileAttributesA(s->path("locked.rigid_model_v2").c_str(), FILE_ATTRIBUTE_READONLY));
  for (const row& r : rows) {
    SCOPED_TRACE(r.version);
    const std::string path = s->path("v" + std::to_string(r.version) + ".rigid_model_v2");
    driver::writeFile(path, modelBytes(r.version));
    openThroughMenu(path);
    ASSERT_NE(std::string::npos, s->title().find(path.substr(path.rfind('\\') + 1))) << s->title();
    ASSERT_TRUE(s->chooseMenu("Patch from v6 to v7 (WH)"));
    if (r.version == 5) {
      ASSERT_TRUE(s->fillFileDialog("Save Patched RigidModel File", s->path("refused.rigid_model_v2")));
    }
    if (!r.title) {
      s->settle();
      Sleep(500);
      EXPECT_FALSE(s->findBox("Error!"));
      EXPECT_FALSE(driver::fileExists(s->path("refused.rigid_model_v2")));
      continue;
    }
    if (r.version == 6) {
      const std::string locked = s->path("locked.rigid_model_v2");
      ASSERT_TRUE(chooseExistingFile(*s, "Save Patched RigidModel File", locked));
      s->settle();
      Sleep(500);
      EXPECT_FALSE(s->findBox("Error!"));
      EXPECT_FALSE(s->findBox(""));
      EXPECT_EQ("locked", driver::readFile(locked));
      SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
      continue;
    }
    box b = s->waitBox(r.title);
    ASSERT_TRUE(b) << "no box titled " << r.title;
    EXPECT_NE(std::string::npos, b.m_strText.find(r.phrase)) << b.m_strText;
    s->screenshot("refused_v" + std::to_string(r.version));
    s->answer(b, IDOK);
    ASSERT_TRUE(s->waitGone(b.m_hWnd));
    EXPECT_FALSE(driver::fileExists(s->path("refused.rigid_model_v2")));
  }
  EXPECT_EQ(4, s->close());
}

// ---------------------------------------------------------------- failures

// Each bad file shows its error and leaves the title as it was. A model or an
// FBX file releases the model loaded first: the selector's lists stay as they
// were, a choice in them reads nothing, and Save writes nothing. The next change of a field, even one
// the program makes (the About window's text), brings the title up to date.
TEST_F(AppE2E, BadFilesShowErrorNamingTheFailureAndKeepTheTitle) {
  const std::string good = s->path("good.rigid_model_v2");
  const std::string bytes = modelBytes(7);
  driver::writeFile(good, bytes);
  startWith(kConfigNoNotice, "\"" + good + "\"");
  const std::string title = s->title();
  ASSERT_NE(std::string::npos, title.find("good.rigid_model_v2"));
  struct row {
    const char* name;
    const char* extension;
    std::string content;
    const char* phrase;
  } rows[] = {{"truncated", ".rigid_model_v2", bytes.substr(0, bytes.size() / 2), "rmv2_file::"},
              {"magic", ".rigid_model_v2", "XXXX" + bytes.substr(4), "NOT a valid .rigid_model_v2"},
              {"empty", ".rigid_model_v2", std::string(), "the file is empty"},
              {"fbx", ".fbx", "no FBX at all", "Error loading FBX"},
              {"definition", ".variantmeshdefinition", "<VARIANT_MESH", "Loading .variantmeshdefintion failed"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = s->path(std::string(r.name) + r.extension);
    driver::writeFile(path, r.content);
    ASSERT_TRUE(s->chooseMenu("Open"));
    ASSERT_TRUE(s->fillFileDialog("Open File", path));
    box b = s->waitBox("Error!");
    ASSERT_TRUE(b);
    EXPECT_NE(std::string::npos, b.m_strText.find(r.phrase)) << b.m_strText;
    s->screenshot(std::string("error_") + r.name);
    s->answer(b, IDOK);
    ASSERT_TRUE(s->waitGone(b.m_hWnd));
    s->settle();
    EXPECT_EQ(title, s->title());
  }
  ASSERT_TRUE(s->chooseMenu("Info And Credits"));
  const std::string noFile = "VandrakeVMD v0.9.2.1a - B210 DEV-Unstable   RMV2: [no file loaded] VMD: [no file loaded]";
  EXPECT_TRUE(driver::waitFor([&] { return s->title() == noFile; })) << s->title();
  HWND selector = s->findControl("DEFAULT_WINDOW_CLASS", "Select LOD/GROP");
  ASSERT_NE(nullptr, selector);
  for (HWND c : session::controlsIn(selector, "ComboBoxEx32")) {
    ASSERT_FALSE(s->comboItems(c).empty()) << "the selector's lists were emptied";
    // Chosen as a user chooses: the list's selection, then its notification.
    SendMessageA(c, CB_SETCURSEL, 0, 0);
    SendMessageA(GetParent(c), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
  }
  s->settle();
  ASSERT_TRUE(s->running()) << "a choice in the selector read the released model";
  const FILETIME before = writeTime(good);
  Sleep(50);
  ASSERT_TRUE(s->pressCtrlKey('S'));
  EXPECT_FALSE(waitWritten(good, before, 1500)) << "a released model was saved";
  EXPECT_TRUE(driver::readFile(good) == bytes);
  // The good model opens again.
  openThroughMenu(good);
  for (HWND c : session::controlsIn(selector, "ComboBoxEx32")) EXPECT_FALSE(s->comboItems(c).empty());
  EXPECT_EQ(4, s->close());
}

// A model that cannot be read stays the window's model, without its loaded
// mark, while the panels keep what the model before showed: an edit in them
// marks it and the title then names its file, the patch answers for the
// version its header gave, and "Extract DDS" extracts the textures listed
// before into its folder. Save writes nothing, and closing asks nothing.
TEST_F(AppE2E, AModelThatCannotBeReadStaysTheWindowsModel) {
  startWith(dataFolderConfig(*s));
  const std::string good = s->path("good.rigid_model_v2");
  const std::string bytes = modelBytes(7);
  driver::writeFile(good, bytes);
  openThroughMenu(good);
  const std::string folder = s->folder() + "cut\\";
  ASSERT_TRUE(driver::makeFolders(folder));
  const std::string cut = folder + "cut.rigid_model_v2";
  driver::writeFile(cut, bytes.substr(0, bytes.size() / 2));
  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", cut));
  box error = s->waitBox("Error!");
  ASSERT_TRUE(error);
  s->answer(error, IDOK);
  ASSERT_TRUE(s->waitGone(error.m_hWnd));
  s->settle();
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [good.rigid_model_v2]")) << s->title();

  HWND name = s->findControl("Edit", "head_diffuse.dds");
  ASSERT_NE(nullptr, name) << "the panels no longer show the model before";
  s->typeText(name, "head_red.dds");
  s->settle();
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [cut.rigid_model_v2] VMD: [no file loaded]*[edited]"))
      << s->title();

  ASSERT_TRUE(s->chooseMenu("Patch from v6 to v7 (WH)"));
  box refused = s->waitBox("Invalid Operation Requested!");
  ASSERT_TRUE(refused) << "the patch did not answer";
  EXPECT_NE(std::string::npos, refused.m_strText.find("This RigidModel file is already version 7!")) << refused.m_strText;
  s->answer(refused, IDOK);
  ASSERT_TRUE(s->waitGone(refused.m_hWnd));

  HWND extract = s->findControl("Button", "Find+Upack DDS");
  ASSERT_NE(nullptr, extract);
  s->clickButton(extract);
  s->settle();
  for (const char* f : {"head_diffuse.dds", "head_normal.dds", "body_diffuse.dds"}) {
    const DWORD start = GetTickCount();
    while (!driver::fileExists(folder + f) && GetTickCount() - start < driver::kGenerousMs) Sleep(50);
    EXPECT_TRUE(driver::fileExists(folder + f)) << f;
  }
  s->screenshot("after_unread_model");

  const FILETIME before = writeTime(cut);
  Sleep(50);
  ASSERT_TRUE(s->pressCtrlKey('S'));
  EXPECT_FALSE(waitWritten(cut, before, 1500)) << "a model that was never read was saved";
  EXPECT_TRUE(driver::readFile(good) == bytes);
  EXPECT_EQ(4, s->close());
}

}  // namespace

namespace {

// ---------------------------------------------------------------- recent files, reset, copy

TEST_F(AppE2E, RecentFilesAreComparedAsTypedAddedLowerCasedAndKeptAtTwenty) {
  std::string config = kConfigNoNotice;
  config += "config_recent_files = ";
  for (int i = 0; i < 18; ++i) config += std::string(i ? ", " : "") + "\"c:\\old\\m" + std::to_string(i) + ".rigid_model_v2\"";
  config += ";\r\n\r\n";
  const std::string a = s->path("First.rigid_model_v2"), b = s->path("Second.rigid_model_v2");
  driver::writeFile(a, modelBytes(7));
  driver::writeFile(b, modelBytes(6));
  std::string lowerA = a;
  CharLowerA(&lowerA[0]);
  ASSERT_NE(a, lowerA) << "the test needs a path with capitals";
  // The recent items in menu order, as the menu holds their texts.
  auto recent = [&] {
    std::vector<std::string> out;
    for (const session::menu_entry& e : s->menus())
      if (e.m_strPath == "&File>Recent Files...>") out.push_back(e.m_strText);
    return out;
  };
  auto item = [](int n, const std::string& path) {
    return std::to_string(n) + "; " + path + (n <= 10 ? "\t\tCtrl + " + std::to_string(n + 1) : std::string());
  };

  // Opened as typed: stored lower-cased, in front.
  startWith(config, "\"" + a + "\"");
  std::vector<std::string> items = recent();
  ASSERT_EQ(19u, items.size());
  EXPECT_EQ(item(1, lowerA), items[0]);
  EXPECT_EQ(item(2, "c:\\old\\m0.rigid_model_v2"), items[1]);

  // The same typed path again: the stored value is not the typed one, so a
  // second lower-cased copy goes in front.
  openThroughMenu(a);
  items = recent();
  ASSERT_EQ(20u, items.size());
  EXPECT_EQ(item(1, lowerA), items[0]);
  EXPECT_EQ(item(2, lowerA), items[1]);
  EXPECT_EQ(item(20, "c:\\old\\m17.rigid_model_v2"), items[19]);

  // Twenty stored: the new path goes in front as typed and the last falls off.
  openThroughMenu(b);
  ASSERT_NE(std::string::npos, s->title().find("Second.rigid_model_v2")) << s->title();
  items = recent();
  ASSERT_EQ(20u, items.size());
  EXPECT_EQ(item(1, b), items[0]);
  EXPECT_EQ(item(2, lowerA), items[1]);
  EXPECT_EQ(item(20, "c:\\old\\m16.rigid_model_v2"), items[19]);
  const std::string stored = s->config();
  EXPECT_NE(std::string::npos, stored.find(b)) << stored;
  EXPECT_EQ(std::string::npos, stored.find("m17.rigid_model_v2")) << stored;
  s->screenshot("recent_files");

  // Item 2 opens its stored path: both copies of it leave, one comes back in front.
  ASSERT_TRUE(s->chooseMenu("2; " + lowerA));
  s->settle();
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [first.rigid_model_v2]")) << s->title();
  items = recent();
  ASSERT_EQ(19u, items.size());
  EXPECT_EQ(item(1, lowerA), items[0]);
  EXPECT_EQ(item(2, b), items[1]);
  EXPECT_EQ(item(3, "c:\\old\\m0.rigid_model_v2"), items[2]);
  EXPECT_EQ(4, s->close());
}

TEST_F(AppE2E, ADroppedFileOpens) {
  const std::string path = s->path("dropped.rigid_model_v2");
  driver::writeFile(path, modelBytes(7));
  startWith(kConfigNoNotice);
  ASSERT_TRUE(s->dropFile(path));
  s->settle();
  driver::waitFor([&] { return s->title().find("dropped.rigid_model_v2") != std::string::npos; });
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [dropped.rigid_model_v2]")) << s->title();
  s->screenshot("dropped");
  EXPECT_EQ(4, s->close());
}

TEST_F(AppE2E, ResetAsksFirstAndCopyLeavesTheClipboardFree) {
  const std::string path = s->path("model.rigid_model_v2");
  driver::writeFile(path, modelBytes(7));
  startWith(kConfigNoNotice, "\"" + path + "\"");
  // Copy: the selected characters of the first file-name box.
  HWND name = s->findControl("Edit", "head_diffuse.dds");
  ASSERT_NE(nullptr, name);
  DWORD_PTR r = 0;
  SendMessageTimeoutA(name, EM_SETSEL, 5, 12, SMTO_ABORTIFHUNG, driver::kGenerousMs, &r);
  ASSERT_TRUE(s->chooseMenu("Copy"));
  s->settle();
  // The copy arrives, and the clipboard is free again for everyone else.
  std::string copied;
  driver::waitFor([&] {
    if (OpenClipboard(nullptr)) {
      HANDLE data = GetClipboardData(CF_TEXT);
      copied = data ? static_cast<const char*>(GlobalLock(data)) : "";
      if (data) GlobalUnlock(data);
      CloseClipboard();
    }
    return copied == "diffuse";
  });
  EXPECT_EQ("diffuse", copied) << "no copy, or the program left the clipboard open";

  // Reset: "No" keeps everything, "Yes" greys the model's commands.
  struct step {
    int answer;
    bool saveEnabled;
  } steps[] = {{IDNO, true}, {IDYES, false}};
  for (const step& st : steps) {
    ASSERT_TRUE(s->chooseMenu("Reset"));
    box b = s->waitBox("Clear");
    ASSERT_TRUE(b);
    EXPECT_NE(std::string::npos, b.m_strText.find("Are you sure you want to clear all fields?"));
    s->answer(b, st.answer);
    ASSERT_TRUE(s->waitGone(b.m_hWnd));
    s->settle();
    EXPECT_EQ(st.saveEnabled, s->isMenuItemEnabled("Save")) << st.answer;
    EXPECT_EQ(st.saveEnabled, s->findControl("Edit", "head_diffuse.dds") != nullptr) << st.answer;
  }
  s->screenshot("after_reset");
  // The title and the file are untouched: resetting edits nothing.
  EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();
  EXPECT_TRUE(driver::readFile(path) == modelBytes(7));
  EXPECT_EQ(4, s->close());
}

// ---------------------------------------------------------------- archives

TEST_F(AppE2E, TexturesExtractFromTheArchivesAlsoAfterRereadingThem) {
  const std::string config = dataFolderConfig(*s);
  const std::string path = s->path("model.rigid_model_v2");
  driver::writeFile(path, modelBytes(7));
  startWith(config, "\"" + path + "\"");
  // A name typed after the open changes the model, not the textures the
  // extraction looks for: those were collected when the model was opened
  // (the body's diffuse texture, in no other group).
  HWND selector = s->findControl("DEFAULT_WINDOW_CLASS", "Select LOD/GROP");
  ASSERT_NE(nullptr, selector);
  for (HWND c : session::controlsIn(selector, "ComboBoxEx32")) {
    const std::vector<std::string> items = s->comboItems(c);
    if (!items.empty() && items[0].rfind("LOD ", 0) != 0) s->chooseComboItem(c, 1);
  }
  s->settle();
  HWND typed = s->findControl("Edit", "body_diffuse.dds");
  ASSERT_NE(nullptr, typed);
  s->typeText(typed, "body_typed.dds");
  s->settle();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const char* f : {"head_diffuse.dds", "head_normal.dds", "body_diffuse.dds"}) DeleteFileA(s->path(f).c_str());
    if (round == 1) {
      // Ctrl+R: the archives are freed and mounted anew.
      ASSERT_TRUE(s->chooseMenu("Re-read .pack files..."));
      s->settle();
    }
    HWND extract = s->findControl("Button", "Find+Upack DDS");
    if (!extract) extract = s->findControl("Button", "Extract DDS");
    ASSERT_NE(nullptr, extract);
    s->clickButton(extract);
    // Three of the four textures are in the archive: the panel counts them.
    driver::waitFor([&] { return s->findControl("Static", "3 DDS files extracted.") != nullptr; });
    EXPECT_NE(nullptr, s->findControl("Static", "3 DDS files extracted."));
    s->screenshot("extracted");
    s->settle();
    EXPECT_EQ("DDS head diffuse", driver::readFile(s->path("head_diffuse.dds")));
    EXPECT_EQ("DDS head normal", driver::readFile(s->path("head_normal.dds")));
    EXPECT_EQ("DDS body diffuse", driver::readFile(s->path("body_diffuse.dds")));
    EXPECT_NE(nullptr, s->findControl("Button", "Extract DDS"));
  }
  // The typed name is an unsaved edit: dropped.
  PostMessageA(s->mainWindow(), WM_CLOSE, 0, 0);
  box q = s->waitBox("VandrakeVMD");
  ASSERT_TRUE(q) << "no question about the unsaved edit";
  s->answer(q, IDNO);
  EXPECT_EQ(4, s->waitExit());
}

// "Open Dir..." and the file information's "Show " button start Explorer on
// the model's folder, a folder that is gone included; the program shows no
// box.
TEST_F(AppE2E, TheExplorerCommandsShowNoBoxForAFolderThatIsGone) {
  const std::string folder = s->path("gone");
  ASSERT_TRUE(driver::makeFolders(folder));
  const std::string path = folder + "\\model.rigid_model_v2";
  driver::writeFile(path, modelBytes(7));
  startWith(kConfigNoNotice, "\"" + path + "\"");
  ASSERT_NE(std::string::npos, s->title().find("model.rigid_model_v2")) << s->title();
  ASSERT_TRUE(DeleteFileA(path.c_str()));
  ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));
  HWND openDir = s->findControl("Button", "Open Dir...");
  ASSERT_NE(nullptr, openDir);
  s->clickButton(openDir);
  std::vector<HWND> dialogs = s->controls("#32770");
  ASSERT_FALSE(dialogs.empty());
  s->clickButton(GetDlgItem(dialogs[0], 1047));
  s->settle();
  Sleep(500);
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_TRUE(s->running());
  EXPECT_EQ(4, s->close());
}

// ---------------------------------------------------------------- shortcuts and focus

// Clicks into a control with the mouse, as a user does, and waits until it
// has the keyboard focus. A click can come while the program's window is
// being activated anew: on a busy machine the X server's focus events for
// the dialog that has just closed reach the window late, and its activation
// then gives the focus to the window itself. The user then clicks again.
bool clickInto(session& s, HWND control) {
  const DWORD thread = GetWindowThreadProcessId(control, nullptr);
  const auto focused = [&] {
    GUITHREADINFO g{};
    g.cbSize = sizeof(g);
    return GetGUIThreadInfo(thread, &g) && g.hwndFocus == control;
  };
  return driver::waitFor([&] {
    if (!s.bringMainWindowToFront()) return false;
    RECT r{};
    GetWindowRect(control, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    if (SendInput(2, in, sizeof(INPUT)) != 2) return false;
    // Then a while for the click to arrive before the next one.
    return driver::waitFor(focused, 5000);
  });
}

// A shortcut pressed while a texture box has the focus runs its command and
// nothing else: its key types no letter into the box once the command's
// dialog has closed (Ctrl+O opening another model, Ctrl+E with its dialog
// cancelled). The new model's box, the title and the file Save As writes
// are the model's own.
TEST_F(AppE2E, ShortcutsTypeNoLetterIntoTheFocusedTextureBox) {
  const std::string config = dataFolderConfig(*s);
  const std::string first = s->path("first.rigid_model_v2");
  const std::string second = s->path("second.rigid_model_v2");
  driver::writeFile(first, modelBytes(7));
  vtest::rmv2_model_desc other;
  other.version = 7;
  other.lods.push_back({vtest::makeGroup(0, 32, 12, "arm")});
  const std::string secondBytes = bytesOf(vtest::buildModel(other));
  driver::writeFile(second, secondBytes);
  startWith(config, "\"" + first + "\"");

  HWND box1 = s->findControl("Edit", "head_diffuse.dds");
  ASSERT_NE(nullptr, box1) << "the first texture row shows no file name";
  ASSERT_TRUE(clickInto(*s, box1)) << s->describe();
  ASSERT_TRUE(s->pressCtrlKey('O'));
  ASSERT_TRUE(s->fillFileDialog("Open File", second));
  s->settle();
  s->screenshot("second_opened");
  EXPECT_NE(std::string::npos, s->title().find("second.rigid_model_v2")) << s->title();
  EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();
  HWND box2 = s->findControl("Edit", "arm_diffuse.dds");
  EXPECT_NE(nullptr, box2) << "the new model's box does not read its own file name";
  for (HWND e : s->controls("Edit")) EXPECT_NE("oarm_diffuse.dds", session::text(e));
  if (!box2) box2 = s->findControl("Edit", "oarm_diffuse.dds");

  const std::string copy = s->path("copy.rigid_model_v2");
  ASSERT_TRUE(s->chooseMenu("Save As..."));
  ASSERT_TRUE(s->fillFileDialog("Save .rigid_model_v2 File", copy));
  ASSERT_TRUE(driver::waitFor([&] { return driver::fileExists(copy); })) << "Save As wrote nothing";
  s->settle();
  EXPECT_TRUE(driver::readFile(copy) == secondBytes) << "Save As wrote other bytes than the model's";

  ASSERT_NE(nullptr, box2);
  const std::string before = session::text(box2);
  ASSERT_TRUE(clickInto(*s, box2)) << s->describe();
  ASSERT_TRUE(s->pressCtrlKey('E'));
  box dlg = s->waitBox("Export Model+Skeleton+Animations as FBX/DAE");
  ASSERT_TRUE(dlg) << s->describe();
  // The dialog's own search finds no skeleton in the data folder and says so.
  if (box err = s->waitBox("Error!")) {
    s->answer(err, IDOK);
    ASSERT_TRUE(s->waitGone(err.m_hWnd));
  }
  s->clickButton(GetDlgItem(dlg.m_hWnd, IDC_EXP_CANCEL));
  ASSERT_TRUE(s->waitGone(dlg.m_hWnd)) << s->describe();
  s->settle();
  s->screenshot("export_cancelled");
  EXPECT_EQ(before, session::text(box2));
  EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();
  // Unedited, the program closes without asking to save.
  if (s->title().find("*[edited]") == std::string::npos) EXPECT_EQ(4, s->close());
}

// ---------------------------------------------------------------- unreadable archives

// Archives that cannot be read (an unknown magic, an index that runs past the
// end of the file) are left out without a box, at start and at every re-read
// (Ctrl+R and the menu item); the log names them and the readable archive
// stays mounted.
TEST_F(AppE2E, UnreadableArchivesAreSkippedWithoutABoxAtStartAndOnReread) {
  const std::string config = dataFolderConfig(*s);
  const std::string data = s->folder() + "data\\";
  packtest::archive unknown;
  unknown.magic = "PFH1";
  unknown.entries = {{"textures\\x.dds", "x"}};
  driver::writeFile(data + "unknown_magic.pack", packtest::build(unknown));
  packtest::archive cut;
  cut.entries = {{"textures\\y.dds", "y"}};
  cut.indexSizeOverride = 1 << 20;
  driver::writeFile(data + "cut_index.pack", packtest::build(cut));
  startWith(config);
  EXPECT_FALSE(s->waitBox("", 3000)) << "a box at start: " << s->describe();
  s->screenshot("started");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "Ctrl+R" : "the menu item");
    if (round == 0) ASSERT_TRUE(s->pressCtrlKey('R'));
    else ASSERT_TRUE(s->chooseMenu("Re-read .pack files..."));
    s->settle();
    EXPECT_FALSE(s->waitBox("", 3000)) << "a box at the re-read: " << s->describe();
    s->screenshot(round == 0 ? "reread_ctrl_r" : "reread_menu");
  }
  const std::string log = s->log();
  EXPECT_NE(std::string::npos, log.find("unknown_magic.pack")) << log;
  EXPECT_NE(std::string::npos, log.find("cut_index.pack")) << log;
  EXPECT_NE(std::string::npos, log.find("[PACK FILE] 1 : textures.pack")) << log;
  EXPECT_EQ(4, s->close());
}

}  // namespace
