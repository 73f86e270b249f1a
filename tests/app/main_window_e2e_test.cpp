// The main window as a modder works in it, driven in vandrake.exe: choosing
// LODs and groups, edits that are saved, dropped or kept as the user answers
// when the model would go, a read-only model that is never overwritten, the
// panels cleared for every model opened, and what the window shows (status
// bar, menus, pictures), read from the screen's pixels.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cstring>
#include "../formats/format_builders.h"
#include "../pack/pack_builder.h"
#include "driver/driver.h"
#include "driver/test_support.h"

namespace {

using driver::bytesOf;
using driver::kConfigNoNotice;
using driver::waitFor;

using driver::box;
using driver::picture;
using driver::session;

// The title of the question asked about unsaved edits.
const char* const kAppName = "VandrakeVMD";

size_t countOf(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Colours of the texture rows (as the screen shows them: red, green, blue).
constexpr unsigned long kFolderColour = 0xFFF0E6;    // light orange
constexpr unsigned long kFileNameColour = 0xFFE6E6;  // light red
constexpr unsigned long kEmptyRowColour = 0xC8C8C8;  // grey
constexpr unsigned long kFolderYellow = 0xF0BE28;    // the picture beside File > Open
constexpr unsigned long kIconGreen = 0x3CC83C;       // the program's V icon

class MainWindowE2E : public driver::app_test {
protected:
  std::string writeModel(const std::string& name, const vtest::rmv2_model_desc& d) {
    const std::string path = s->path(name);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    driver::writeFile(path, bytesOf(vtest::buildModel(d)));
    return path;
  }
  void openThroughMenu(const std::string& path) {
    ASSERT_TRUE(s->chooseMenu("Open"));
    ASSERT_TRUE(s->fillFileDialog("Open File", path)) << path;
    s->settle();
  }
  // The question about unsaved edits, answered.
  void answerSaveQuestion(const std::string& modelName, int answer) {
    box b = s->waitBox(kAppName);
    ASSERT_TRUE(b) << "no question about the unsaved edits";
    EXPECT_NE(std::string::npos, b.m_strText.find("Save the changes to " + modelName)) << b.m_strText;
    s->answer(b, answer);
    ASSERT_TRUE(s->waitGone(b.m_hWnd));
    s->settle();
  }
  // Edit > Reset, its question answered Yes.
  void resetAnsweringYes() {
    ASSERT_TRUE(s->chooseMenu("Reset"));
    box b = s->waitBox("Clear");
    ASSERT_TRUE(b);
    s->answer(b, IDYES);
    ASSERT_TRUE(s->waitGone(b.m_hWnd));
    s->settle();
  }
  // A texture row's folder box or file-name box.
  HWND rowEdit(int k, bool fileName) const {
    const int id = fileName ? (128 | k) : k;
    for (HWND e : s->controls("Edit")) {
      if (GetDlgCtrlID(e) != id) continue;
      const bool right = (GetWindowLongA(e, GWL_STYLE) & ES_RIGHT) != 0;
      if (right != !fileName) continue;
      return e;
    }
    return nullptr;
  }
  std::string rowName(int k) const { return session::text(rowEdit(k, true)); }
  HWND rowTypeCombo(int k) const {
    HWND e = rowEdit(k, true);
    std::vector<HWND> c = e ? session::controlsIn(GetParent(e), "ComboBoxEx32") : std::vector<HWND>();
    return c.empty() ? nullptr : c[0];
  }
  HWND fileInfoItem(int id) const {
    std::vector<HWND> dialogs = s->controls("#32770");
    return dialogs.empty() ? nullptr : GetDlgItem(dialogs[0], id);
  }
  // The selector's LOD and group combo boxes, told apart by their items.
  void selectorCombos(HWND& lod, HWND& group) {
    lod = group = nullptr;
    HWND sel = s->findControl("DEFAULT_WINDOW_CLASS", "Select LOD/GROP");
    ASSERT_NE(nullptr, sel);
    for (HWND c : session::controlsIn(sel, "ComboBoxEx32")) {
      const std::vector<std::string> items = s->comboItems(c);
      if (!items.empty() && items[0].rfind("LOD ", 0) == 0) lod = c;
      else group = c;
    }
    ASSERT_NE(nullptr, lod);
    ASSERT_NE(nullptr, group);
  }
};

// ---------------------------------------------------------------- LOD and group

TEST_F(MainWindowE2E, TheSelectorChoosesAnyLodAndGroupAndThePanelsFollow) {
  vtest::rmv2_model_desc m;
  vtest::rmv2_group_desc body = vtest::makeGroup(0, 32, 6, "body");
  body.textures.push_back({11, "textures/body_specular.dds"});
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "head"), body});
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "low")});
  const std::string path = writeModel("lods.rigid_model_v2", m);
  startWith(kConfigNoNotice, "\"" + path + "\"");

  HWND lod = nullptr, group = nullptr;
  selectorCombos(lod, group);
  HWND fill = s->findControl("Button", "Fill all LODs in GROUP");
  ASSERT_NE(nullptr, fill);
  for (HWND h : {lod, group, fill}) EXPECT_TRUE(IsWindowEnabled(h)) << "the selector stays locked";
  EXPECT_EQ(s->comboItems(lod), (std::vector<std::string>{"LOD 1", "LOD 2"}));
  EXPECT_EQ(s->comboItems(group), (std::vector<std::string>{"G 1(1): head", "G 2(1): body"}));

  struct step {
    HWND* combo;
    int item;
    std::vector<std::string> groups;
    std::vector<std::string> rows;  // file names of rows 0 to 2 (a row past the group keeps its text)
    const char* lodGroup;
    const char* groupName;
  } steps[] = {
      {&group, 1, {"G 1(1): head", "G 2(1): body"}, {"body_diffuse.dds", "body_normal.dds", "body_specular.dds"}, "L(0)G(1)", "body"},
      {&lod, 1, {"G 1(2): low"}, {"low_diffuse.dds", "low_normal.dds", "body_specular.dds"}, "L(1)G(0)", "low"},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.lodGroup);
    s->chooseComboItem(*st.combo, st.item);
    s->settle();
    int selected = -1;
    EXPECT_EQ(s->comboItems(group, &selected), st.groups);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(st.rows[k], rowName(k)) << "row " << k;
    EXPECT_EQ(st.lodGroup, session::text(fileInfoItem(1062)));
    EXPECT_EQ(st.groupName, session::text(fileInfoItem(1061)));
    s->screenshot(std::string("chosen_") + st.lodGroup);
  }

  // An edit goes to the chosen LOD's group.
  s->typeText(rowEdit(0, true), "low_red.dds");
  s->settle();
  EXPECT_NE(std::string::npos, s->title().find("*[edited]")) << s->title();
  ASSERT_TRUE(s->pressCtrlKey('S'));
  ASSERT_TRUE(waitFor([&] { return driver::readFile(path).find("textures/low_red.dds") != std::string::npos; }));
  s->settle();
  std::string saved = driver::readFile(path);
  EXPECT_EQ(1u, countOf(saved, "textures/low_red.dds"));
  EXPECT_EQ(1u, countOf(saved, "textures/head_diffuse.dds"));
  EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();

  // "Fill all LODs in GROUP" gives group 1 of every LOD the rows' paths; it
  // leaves the title as it is, and closing asks about what it changed.
  s->clickButton(fill);
  s->settle();
  EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();
  PostMessageA(s->mainWindow(), WM_CLOSE, 0, 0);
  answerSaveQuestion("lods.rigid_model_v2", IDYES);
  EXPECT_EQ(4, s->waitExit());
  saved = driver::readFile(path);
  EXPECT_EQ(2u, countOf(saved, "textures/low_red.dds"));
  EXPECT_EQ(2u, countOf(saved, "textures/low_normal.dds"));
  EXPECT_EQ(0u, countOf(saved, "textures/head_diffuse.dds"));
  EXPECT_EQ(1u, countOf(saved, "textures/body_diffuse.dds"));
}

// Reset empties the selector's lists: a look into the group list then finds
// no group chosen, "Fill all LODs in GROUP" has no group to fill, and Save
// and opening the model again leave the file byte for byte as it was.
TEST_F(MainWindowE2E, AfterResetFillSaveAndOpenChangeNoFile) {
  vtest::rmv2_model_desc m;
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "head"), vtest::makeGroup(0, 32, 6, "body")});
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "low")});
  const std::string path = writeModel("reset.rigid_model_v2", m);
  const std::string original = driver::readFile(path);
  startWith(kConfigNoNotice, "\"" + path + "\"");
  HWND lod = nullptr, group = nullptr;
  selectorCombos(lod, group);
  ASSERT_NO_FATAL_FAILURE(resetAnsweringYes());
  EXPECT_TRUE(s->comboItems(group).empty());
  EXPECT_EQ("...", rowName(0));
  // The group list dropped down and closed, as a user looks into it.
  PostMessageA(GetParent(group), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(group), CBN_DROPDOWN),
               reinterpret_cast<LPARAM>(group));
  PostMessageA(GetParent(group), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(group), CBN_CLOSEUP),
               reinterpret_cast<LPARAM>(group));
  s->settle();
  HWND fill = s->findControl("Button", "Fill all LODs in GROUP");
  ASSERT_NE(nullptr, fill);
  s->clickButton(fill);
  s->settle();
  // Save (its key works with the item grey), then the model again, every
  // question answered Yes.
  ASSERT_TRUE(s->pressCtrlKey('S'));
  s->settle();
  ASSERT_TRUE(s->chooseMenu("Open"));
  ASSERT_TRUE(s->fillFileDialog("Open File", path));
  for (int i = 0; i < 3; ++i) {
    s->settle();
    box q = s->findBox(kAppName);
    if (!q) break;
    s->answer(q, IDYES);
    ASSERT_TRUE(s->waitGone(q.m_hWnd));
  }
  ASSERT_TRUE(waitFor([&] { return s->comboItems(group).size() == 2; })) << "the model did not open again";
  EXPECT_EQ("head_diffuse.dds", rowName(0));
  EXPECT_FALSE(s->findBox("Error!"));
  EXPECT_EQ(4, s->close());
  EXPECT_TRUE(driver::readFile(path) == original) << "the file changed";
}

// ---------------------------------------------------------------- file information and alpha flags

// The file information is switched off with its controls until a model is
// open, and again by Reset; the alpha box shows "UNKNOWN!" for a flag of no
// listed value and stores whatever value is chosen, "UNKNOWN!" too. Saving
// writes the flags of groups with textures; a group without textures keeps
// its flag as read.
TEST_F(MainWindowE2E, TheFileInformationSetsAlphaFlagsThatTheSaveWrites) {
  vtest::rmv2_model_desc m;
  vtest::rmv2_group_desc bare = vtest::makeGroup(0, 32, 6, "bare");
  bare.textures.clear();
  vtest::rmv2_group_desc odd = vtest::makeGroup(0, 32, 6, "odd");
  odd.alpha = 2;
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "head"), bare, odd});
  vtest::rmv2_layout lay;
  const std::string bytes = bytesOf(vtest::buildModel(m, &lay));
  const std::string path = s->path("alpha.rigid_model_v2");
  driver::writeFile(path, bytes);
  auto flagInFile = [&](int group) {
    const std::string now = driver::readFile(path);
    u32 v = 0;
    if (now.size() >= lay.alphaOffset[0][group] + 4) std::memcpy(&v, now.data() + lay.alphaOffset[0][group], 4);
    return v;
  };
  const int kShow = 1047, kAlpha = 1034, kToAll = 1049;
  auto expectSwitched = [&](bool on, const char* step) {
    std::vector<HWND> dialogs = s->controls("#32770");
    ASSERT_FALSE(dialogs.empty()) << step;
    EXPECT_EQ(on, IsWindowEnabled(dialogs[0]) != FALSE) << step;
    for (int id : {kShow, kAlpha, kToAll}) EXPECT_EQ(on, IsWindowEnabled(fileInfoItem(id)) != FALSE) << step << " " << id;
  };
  startWith(kConfigNoNotice);
  expectSwitched(false, "no model");
  openThroughMenu(path);
  expectSwitched(true, "opened");

  // The five flags, each added at the top of the box; the group's own selected.
  HWND alpha = fileInfoItem(kAlpha);
  int selected = -1;
  const std::vector<std::string> flags = s->comboItems(alpha, &selected);
  EXPECT_EQ(flags, (std::vector<std::string>{"0x40000000", "UNKNOWN!", "Metal/Reflections", "Alpha On", "Alpha Off"}));
  auto indexOf = [&](const char* text) {
    return static_cast<int>(std::find(flags.begin(), flags.end(), text) - flags.begin());
  };
  EXPECT_EQ(indexOf("Alpha On"), selected);
  // Head: "Alpha Off".
  s->chooseComboItem(alpha, indexOf("Alpha Off"));
  s->settle();
  EXPECT_NE(std::string::npos, s->title().find("*[edited]")) << s->title();
  HWND lod = nullptr, group = nullptr;
  selectorCombos(lod, group);
  // Bare (no textures): "Alpha Off" as well.
  s->chooseComboItem(group, 1);
  s->settle();
  s->chooseComboItem(alpha, indexOf("Alpha Off"));
  s->settle();
  // Odd: its flag 2 shows as "UNKNOWN!"; "Metal/Reflections", then "UNKNOWN!".
  s->chooseComboItem(group, 2);
  s->settle();
  s->comboItems(alpha, &selected);
  EXPECT_EQ(indexOf("UNKNOWN!"), selected);
  s->chooseComboItem(alpha, indexOf("Metal/Reflections"));
  s->settle();
  s->chooseComboItem(alpha, indexOf("UNKNOWN!"));
  s->settle();
  ASSERT_TRUE(s->chooseMenu("Save"));
  ASSERT_TRUE(waitFor([&] { return flagInFile(0) == 0; })) << "the save wrote no flag";
  s->settle();
  EXPECT_EQ(1u, flagInFile(1)) << "the flag of a group without textures was written";
  EXPECT_EQ(5u, flagInFile(2));
  s->screenshot("alpha_saved");

  // Reset switches the panel off, and the next model on again.
  ASSERT_NO_FATAL_FAILURE(resetAnsweringYes());
  expectSwitched(false, "reset");
  openThroughMenu(path);
  expectSwitched(true, "opened again");
  s->comboItems(fileInfoItem(kAlpha), &selected);
  EXPECT_EQ(indexOf("Alpha Off"), selected);
  EXPECT_EQ(4, s->close());
}

// The real version-7 model: the word after each group's textures is other
// data, shown as "UNKNOWN!". A flag chosen there is refused where the user
// sees it: the box goes back to what the file holds, nothing is marked edited,
// and a save writes what it wrote before the choice.
TEST_F(MainWindowE2E, AFlagChosenWhereTheFileHoldsNoFlagIsRefusedInTheBox) {
  const std::string path = s->path("real_v7.rigid_model_v2");
  const std::string bytes =
      driver::readFile(std::string(VANDRAKE_REAL_FIXTURES) + "\\test_decode_rigidmodel_v7.rigid_model_v2");
  ASSERT_FALSE(bytes.empty());
  driver::writeFile(path, bytes);
  startWith(kConfigNoNotice, "\"" + path + "\"");
  auto saveAs = [&](const std::string& target) {
    ASSERT_TRUE(s->chooseMenu("Save As..."));
    ASSERT_TRUE(s->fillFileDialog("Save .rigid_model_v2 File", target));
    ASSERT_TRUE(waitFor([&] { return driver::fileExists(target); }));
    s->settle();
  };
  const std::string before = s->path("before.rigid_model_v2"), after = s->path("after.rigid_model_v2");
  ASSERT_NO_FATAL_FAILURE(saveAs(before));

  HWND alpha = fileInfoItem(1034);
  ASSERT_NE(nullptr, alpha);
  int selected = -1;
  const std::vector<std::string> flags = s->comboItems(alpha, &selected);
  auto indexOf = [&](const char* text) {
    return static_cast<int>(std::find(flags.begin(), flags.end(), text) - flags.begin());
  };
  ASSERT_EQ(indexOf("UNKNOWN!"), selected);
  for (const char* choice : {"Alpha On", "Metal/Reflections"}) {
    SCOPED_TRACE(choice);
    s->chooseComboItem(alpha, indexOf(choice));
    s->settle();
    s->comboItems(alpha, &selected);
    EXPECT_EQ(indexOf("UNKNOWN!"), selected);
    EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();
  }
  s->screenshot("refused");
  ASSERT_NO_FATAL_FAILURE(saveAs(after));
  EXPECT_TRUE(driver::readFile(after) == driver::readFile(before)) << "the choice reached the file";
  EXPECT_EQ(4, s->close());
}

// The file information keeps what it showed when the model goes: after a
// model that cannot be read (its groups were never read) and after an ".fbx"
// file (the window then holds no model), the alpha box still offers its
// flags. A flag chosen there is written nowhere: nothing is marked edited and
// the program closes as usual.
TEST_F(MainWindowE2E, AFlagChosenWithoutItsGroupIsWrittenNowhere) {
  vtest::rmv2_model_desc m;
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "head"), vtest::makeGroup(0, 32, 6, "body"),
                    vtest::makeGroup(0, 32, 6, "legs")});
  const std::string good = writeModel("three.rigid_model_v2", m);
  const std::string bytes = driver::readFile(good);
  startWith(kConfigNoNotice, "\"" + good + "\"");
  HWND lod = nullptr, group = nullptr;
  selectorCombos(lod, group);
  s->chooseComboItem(group, 2);
  s->settle();
  HWND alpha = fileInfoItem(1034);
  ASSERT_NE(nullptr, alpha);
  const std::vector<std::string> flags = s->comboItems(alpha);
  auto indexOf = [&](const char* text) {
    return static_cast<int>(std::find(flags.begin(), flags.end(), text) - flags.begin());
  };
  ASSERT_LT(indexOf("Metal/Reflections"), static_cast<int>(flags.size()));

  struct row {
    const char* name;
    std::string content;
  } rows[] = {{"cut.rigid_model_v2", bytes.substr(0, 40)}, {"scene.fbx", "no FBX at all"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = s->path(r.name);
    driver::writeFile(path, r.content);
    ASSERT_TRUE(s->chooseMenu("Open"));
    ASSERT_TRUE(s->fillFileDialog("Open File", path));
    box b = s->waitBox("Error!");
    ASSERT_TRUE(b) << "the file was not refused";
    s->answer(b, IDOK);
    ASSERT_TRUE(s->waitGone(b.m_hWnd));
    s->settle();
    ASSERT_TRUE(IsWindowEnabled(alpha)) << "the alpha box no longer offers its flags";
    for (const char* choice : {"Metal/Reflections", "Alpha Off"}) {
      s->chooseComboItem(alpha, indexOf(choice));
      ASSERT_TRUE(s->settle()) << "the program stopped answering after " << choice;
    }
    EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();
  }
  s->screenshot("flag_without_group");
  EXPECT_TRUE(driver::readFile(good) == bytes);
  EXPECT_EQ(4, s->close());
}

// ---------------------------------------------------------------- unsaved edits

TEST_F(MainWindowE2E, UnsavedEditsAreSavedDroppedOrKeptAsTheUserSays) {
  vtest::rmv2_model_desc m;
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "head")});
  const std::string a = writeModel("a.rigid_model_v2", m);
  const std::string b = writeModel("b.rigid_model_v2", m);
  const std::string original = driver::readFile(a);
  startWith(kConfigNoNotice, "\"" + a + "\"");
  auto edit = [&](const char* name) {
    s->typeText(rowEdit(0, true), name);
    s->settle();
    ASSERT_NE(std::string::npos, s->title().find("*[edited]")) << s->title();
  };

  // Closing, Cancel: the program stays with its edits.
  edit("a_edit.dds");
  PostMessageA(s->mainWindow(), WM_CLOSE, 0, 0);
  answerSaveQuestion("a.rigid_model_v2", IDCANCEL);
  EXPECT_TRUE(s->running());
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [a.rigid_model_v2]")) << s->title();
  EXPECT_NE(std::string::npos, s->title().find("*[edited]")) << s->title();
  EXPECT_TRUE(driver::readFile(a) == original);

  // Opening another model, Cancel: nothing opens.
  openThroughMenu(b);
  answerSaveQuestion("a.rigid_model_v2", IDCANCEL);
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [a.rigid_model_v2]")) << s->title();
  EXPECT_NE(std::string::npos, s->title().find("*[edited]")) << s->title();

  // Yes: the edits are saved, then the other model opens unedited.
  openThroughMenu(b);
  answerSaveQuestion("a.rigid_model_v2", IDYES);
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [b.rigid_model_v2]")) << s->title();
  EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();
  EXPECT_NE(std::string::npos, driver::readFile(a).find("textures/a_edit.dds"));
  s->screenshot("saved_and_opened");

  // No: the edits are dropped.
  edit("b_edit.dds");
  openThroughMenu(a);
  answerSaveQuestion("b.rigid_model_v2", IDNO);
  EXPECT_NE(std::string::npos, s->title().find("RMV2: [a.rigid_model_v2]")) << s->title();
  EXPECT_EQ(std::string::npos, s->title().find("*[edited]")) << s->title();
  EXPECT_TRUE(driver::readFile(b) == original);
  EXPECT_EQ("a_edit.dds", rowName(0));

  // Closing, Yes: saved, then closed.
  edit("a_second.dds");
  PostMessageA(s->mainWindow(), WM_CLOSE, 0, 0);
  answerSaveQuestion("a.rigid_model_v2", IDYES);
  EXPECT_EQ(4, s->waitExit());
  EXPECT_NE(std::string::npos, driver::readFile(a).find("textures/a_second.dds"));
}

TEST_F(MainWindowE2E, AReadOnlyModelIsNeverOverwritten) {
  vtest::rmv2_model_desc m;
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "head")});
  const std::string path = writeModel("locked.rigid_model_v2", m);
  const std::string original = driver::readFile(path);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  startWith(kConfigNoNotice, "\"" + path + "\"");
  s->typeText(rowEdit(0, true), "head_red.dds");
  s->settle();

  auto expectRefused = [&](const char* step) {
    box refused = s->waitBox("Error!");
    ASSERT_TRUE(refused) << step << ": the save was not refused";
    EXPECT_NE(std::string::npos, refused.m_strText.find("read-only")) << refused.m_strText;
    s->screenshot(std::string("refused_") + step);
    s->answer(refused, IDOK);
    ASSERT_TRUE(s->waitGone(refused.m_hWnd));
    s->settle();
    EXPECT_TRUE(driver::readFile(path) == original) << step;
    EXPECT_NE(0u, GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) << step;
    EXPECT_NE(std::string::npos, s->title().find("*[edited]")) << s->title();
  };
  ASSERT_TRUE(s->pressCtrlKey('S'));
  expectRefused("ctrl_s");
  // Saving on close is refused too: the window stays, with its edits.
  PostMessageA(s->mainWindow(), WM_CLOSE, 0, 0);
  answerSaveQuestion("locked.rigid_model_v2", IDYES);
  expectRefused("on_close");
  EXPECT_TRUE(s->running());
  PostMessageA(s->mainWindow(), WM_CLOSE, 0, 0);
  answerSaveQuestion("locked.rigid_model_v2", IDNO);
  EXPECT_EQ(4, s->waitExit());
  EXPECT_TRUE(driver::readFile(path) == original);
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---------------------------------------------------------------- the next model's rows

// A model of five textures opened after one of eight: its five rows show its
// textures in their colours; the three rows past them show "..." with a grey
// file-name box, and the extraction's report stays until the next one.
TEST_F(MainWindowE2E, AModelOfFiveTexturesAfterOneOfEight) {
  auto textured = [](const std::string& name, int n) {
    vtest::rmv2_model_desc m;
    vtest::rmv2_group_desc g = vtest::makeGroup(0, 32, 6, name);
    g.textures.clear();
    for (int k = 0; k < n; ++k) g.textures.push_back({static_cast<u32>(k), "textures/" + name + "_" + std::to_string(k) + ".dds"});
    m.lods.push_back({g});
    return m;
  };
  const std::string data = s->folder() + "data\\";
  driver::makeFolders(data);
  packtest::archive a;
  a.entries = {{"textures\\eight_0.dds", "DDS 0"}, {"textures\\eight_7.dds", "DDS 7"}};
  driver::writeFile(data + "textures.pack", packtest::build(a));
  const std::string eight = writeModel("eight.rigid_model_v2", textured("eight", 8));
  const std::string five = writeModel("five.rigid_model_v2", textured("five", 5));
  startWith(std::string(kConfigNoNotice) + "data_paths = \"" + data + "\";\r\n\r\n", "\"" + eight + "\"");

  HWND extract = s->findControl("Button", "Find+Upack DDS");
  ASSERT_NE(nullptr, extract);
  s->clickButton(extract);
  HWND status = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (HWND h : s->controls("Static"))
      if (session::text(h) == "2 DDS files extracted.") status = h;
    return status != nullptr;
  })) << "no extraction report";
  EXPECT_EQ("DDS 7", driver::readFile(s->path("eight_7.dds")));
  s->settle();
  s->screenshot("eight_textures");

  openThroughMenu(five);
  ASSERT_NE(std::string::npos, s->title().find("five.rigid_model_v2")) << s->title();
  s->screenshot("five_textures");
  EXPECT_EQ("2 DDS files extracted.", session::text(status));
  // The folder text is on the right, the file name on the left.
  const auto area = [](const picture& p) { return (p.m_nWidth / 2 - 4) * (p.m_nHeight - 8); };
  const auto folderNear = [](const picture& p, unsigned long colour) {
    return p.countNear(4, 4, p.m_nWidth / 2, p.m_nHeight - 4, colour, 3);
  };
  const auto nameNear = [](const picture& p, unsigned long colour) {
    return p.countNear(p.m_nWidth / 2, 4, p.m_nWidth - 4, p.m_nHeight - 4, colour, 3);
  };
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    // Each box is read once it has painted its row's colour (the rows the
    // file dialog covered are painted again after it has gone).
    const picture folder = session::captureWhen(
        rowEdit(k, false), [&](const picture& p) { return k >= 5 || folderNear(p, kFolderColour) > area(p) / 2; });
    const unsigned long nameColour = k < 5 ? kFileNameColour : kEmptyRowColour;
    const picture name =
        session::captureWhen(rowEdit(k, true), [&](const picture& p) { return nameNear(p, nameColour) > area(p) / 2; });
    const int folderArea = area(folder);
    const int nameArea = area(name);
    const int orange = folderNear(folder, kFolderColour);
    const int red = nameNear(name, kFileNameColour);
    const int grey = nameNear(name, kEmptyRowColour);
    if (k < 5) {
      EXPECT_GT(orange, folderArea / 2);
      EXPECT_GT(red, nameArea / 2);
      EXPECT_EQ("five_" + std::to_string(k) + ".dds", rowName(k));
    } else {
      EXPECT_GT(grey, nameArea / 2);
      EXPECT_EQ("...", rowName(k));
    }
  }
  EXPECT_EQ(4, s->close());
}

// ---------------------------------------------------------------- what the window shows

TEST_F(MainWindowE2E, StatusBarMenusAndPicturesShowAsMeant) {
  vtest::rmv2_model_desc m;
  m.lods.push_back({vtest::makeGroup(0, 32, 6, "head")});
  const std::string path = writeModel("model.rigid_model_v2", m);
  startWith(kConfigNoNotice, "\"" + path + "\"");
  s->screenshot("window");

  // The status bar has its five parts; "Status: Ready" is the text of the
  // first one (which has no width, so it shows as the toolkit draws it).
  std::vector<HWND> bars = s->controls("msctls_statusbar32");
  ASSERT_EQ(1u, bars.size());
  EXPECT_EQ(5, SendMessageA(bars[0], SB_GETPARTS, 0, 0));
  EXPECT_EQ(13, LOWORD(SendMessageA(bars[0], SB_GETTEXTLENGTHA, 0, 0)));
  EXPECT_EQ("Status: Ready", session::text(bars[0]));

  // File > Open is no checked item.
  for (const session::menu_entry& e : s->menus()) {
    if (e.m_nId == 10004) EXPECT_FALSE(e.m_bChecked);
  }
  // Beside "Open" the menu shows the folder picture, not a tick.
  ASSERT_TRUE(s->pressAltKey('F'));
  HWND popup = nullptr;
  ASSERT_TRUE(waitFor([&] { return (popup = FindWindowA("#32768", nullptr)) != nullptr && IsWindowVisible(popup); }));
  s->settle();
  const auto folderPicture = [](const picture& p) { return p.countNear(0, 0, 24, 24, kFolderYellow, 40); };
  const picture menu = session::captureWhen(popup, [&](const picture& p) { return folderPicture(p) > 10; });
  s->screenshot("file_menu");
  EXPECT_GT(folderPicture(menu), 10) << "no folder picture beside Open";
  s->pressKey(VK_ESCAPE);
  s->pressKey(VK_ESCAPE);
  s->settle();

  // The type boxes of the texture rows: the program's icon beside a texture's
  // type, the empty-slot icon beside the "..." of an empty row.
  const auto iconNear = [](const picture& p, unsigned long colour, int tolerance) {
    return p.countNear(0, 0, 24, p.m_nHeight, colour, tolerance);
  };
  const picture used =
      session::captureWhen(rowTypeCombo(0), [&](const picture& p) { return iconNear(p, kIconGreen, 40) > 4; });
  const picture empty =
      session::captureWhen(rowTypeCombo(5), [&](const picture& p) { return iconNear(p, 0x808080, 12) > 4; });
  EXPECT_GT(iconNear(used, kIconGreen, 40), 4);
  EXPECT_EQ(0, iconNear(empty, kIconGreen, 40));
  EXPECT_GT(iconNear(empty, 0x808080, 12), 4);
  EXPECT_EQ(4, s->close());
}

}  // namespace
