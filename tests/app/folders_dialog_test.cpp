// The data-folder dialog: descriptions, adding and removing, Apply and OK
// storing DATA_PATHS, and OK mounting the archives again.
#include <gtest/gtest.h>

#include "app/setings_folders_dialog.h"
#include "pack/path_node.h"
#include "resources/resource.h"
#include "resources/tools_ids.h"
#include "tests/app/tools_test_env.h"
#include "tests/support/unicode_names.h"

using toolstest::dialog_driver;

namespace {

// Caption handed to each dialog_driver below; every test drives the same dialog resource,
// IDD_DATA_FOLDERS.
const char* const kCaption = "Select DATA folders";

// Replaces the folder picker, so each Add click takes the next queued answer instead of showing a
// shell dialog.
class test_folders_dialog : public setings_folders_dialog {
public:
  // Each answer: a folder picked; "" the user cancelling; "!" a picker that
  // failed (the shell's dialog could not be used, or the item picked has no
  // folder path).
  u32 pickFolder(std::string& out) override {
    // Once the queue is used up, further picks act as cancels, so extra Add clicks add nothing.
    if (m_vecAnswers.empty()) return file_dialog::PICK_CANCELLED;
    out = m_vecAnswers.front();
    // Answers are taken front first, so each one is used exactly once, in the order the test lists
    // them.
    m_vecAnswers.erase(m_vecAnswers.begin());
    if (out == "!") {
      // The path is cleared so that a failed pick hands the caller no folder.
      out.clear();
      return static_cast<u32>(E_FAIL);
    }
    // Zero is the success code; an empty answer is reported as a cancel.
    return out.empty() ? file_dialog::PICK_CANCELLED : 0;
  }
  std::vector<std::string> m_vecAnswers;
};

using FoldersDialogTest = toolstest::tools_test;

}  // namespace

TEST_F(FoldersDialogTest, DescribesRome2FoldersByTheirModelArchives) {
  const std::string rome = m_oDir / "rome2\\";
  CreateDirectoryA(rome.c_str(), nullptr);
  for (const char* f : {"models_rome2.pack", "models2_rome2.pack"}) vtest::writeFile(rome + f, std::string("x"));
  EXPECT_EQ(describeDataFolder(rome), std::make_pair(" Path | " + rome, 0));
  vtest::writeFile(rome + "models3_rome2.pack", std::string("x"));
  EXPECT_EQ(describeDataFolder(rome), std::make_pair("Total War Rome 2 | " + rome, 1));
  // The same folder, named without its trailing backslash, is still recognised.
  EXPECT_EQ(describeDataFolder(rome.substr(0, rome.size() - 1)).second, 1);
  // An empty value is looked up at the drive's root, as "\\models_rome2.pack",
  // not in the current folder.
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  // The current folder is one that would be recognised, so a result of 0 shows that the empty
  // value was not looked up here.
  ASSERT_TRUE(SetCurrentDirectoryA(rome.c_str()));
  const std::pair<std::string, int> empty = describeDataFolder("");
  // The current folder is restored before any check, so a failed check cannot leave later tests
  // running inside rome.
  SetCurrentDirectoryA(cwd);
  EXPECT_EQ(empty, std::make_pair(std::string(" Path | "), 0));
}

TEST_F(FoldersDialogTest, EditsStoresAndMountsTheFolders) {
  const std::string first = makeDataFolder("first", toolstest::animationArchive());
  packtest::archive other;
  other.entries = {{"variantmeshes\\knight.variantmeshdefinition", "<x/>"}};
  const std::string second = makeDataFolder("second", other);
  g_oConfig.addValues("DATA_PATHS", {first});

  test_folders_dialog d;
  // A cancelled pick, the second folder, a failed pick, and the second folder
  // again: the cancelled and the failed pick add nothing.
  d.m_vecAnswers = {"", second.substr(0, second.size() - 1), "!", second.substr(0, second.size() - 1)};
  dialog_driver drv(kCaption);
  std::vector<std::string> atStart, afterAdds, afterRemove;
  std::vector<std::string> storedOnApply;
  bool applyOffAfterApply = false;
  drv.run([&](dialog_driver& dv) {
    atStart = dv.listItems(IDC_DF_LIST);
    // Four clicks use the four answers: only the two picks of second add entries, so 1 + 2 = 3
    // entries, and the duplicate is kept.
    for (int i = 0; i < 4; ++i) SendMessageA(dv.m_hDialog, WM_COMMAND, MAKEWPARAM(IDC_DF_ADD, BN_CLICKED),
                                             reinterpret_cast<LPARAM>(dv.item(IDC_DF_ADD)));
    afterAdds = dv.listItems(IDC_DF_LIST);
    // Nothing selected: the first entry goes.
    SendMessageA(dv.m_hDialog, WM_COMMAND, MAKEWPARAM(IDC_DF_REMOVE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(dv.item(IDC_DF_REMOVE)));
    afterRemove = dv.listItems(IDC_DF_LIST);
    SendMessageA(dv.m_hDialog, WM_COMMAND, MAKEWPARAM(IDC_DF_APPLY, BN_CLICKED),
                 reinterpret_cast<LPARAM>(dv.item(IDC_DF_APPLY)));
    // Written under "DATA_PATHS" but read as "data_paths", so the key lookup ignores case.
    storedOnApply = g_oConfig.getValues("data_paths");
    // Apply is switched off once its values are stored.
    applyOffAfterApply = !IsWindowEnabled(dv.item(IDC_DF_APPLY));
    // Remove one of the two, then OK.
    SendMessageA(dv.item(IDC_DF_LIST), LB_SETCURSEL, 1, 0);
    SendMessageA(dv.m_hDialog, WM_COMMAND, MAKEWPARAM(IDC_DF_REMOVE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(dv.item(IDC_DF_REMOVE)));
    dv.click(IDOK);
  });
  EXPECT_EQ(d.createDialogFrom(nullptr, IDD_DATA_FOLDERS, true), IDOK);
  drv.join();
  // An empty failure text means the script ran every step.
  ASSERT_EQ(drv.m_strFailure, "");

  EXPECT_EQ(atStart, (std::vector<std::string>{" Path | " + toLower(first)}));
  EXPECT_EQ(afterAdds.size(), 3u);
  // Added folders are appended after the stored one, in the order picked.
  EXPECT_EQ(afterAdds[1], " Path | " + second.substr(0, second.size() - 1));
  EXPECT_EQ(afterRemove, (std::vector<std::string>(afterAdds.begin() + 1, afterAdds.end())));
  // Apply stores lower-case paths with a trailing backslash and keeps duplicates.
  EXPECT_EQ(storedOnApply, (std::vector<std::string>{toLower(second), toLower(second)}));
  EXPECT_TRUE(applyOffAfterApply);
  // OK stored the one folder left, saved it, and mounted its archive alone.
  EXPECT_EQ(g_oConfig.getValues("data_paths"), (std::vector<std::string>{toLower(second)}));
  config_file onDisk;
  // OK also wrote config.cfg in the test folder.
  ASSERT_EQ(onDisk.load(m_oDir / "config.cfg"), 1);
  EXPECT_EQ(onDisk.getValues("data_paths"), (std::vector<std::string>{toLower(second)}));
  ASSERT_NE(g_poPackFile, nullptr);
  // Only the archive of second is mounted, and it has exactly one entry.
  EXPECT_EQ(g_poPackFile->getEntryCount(), 1u);
  EXPECT_EQ(std::string(g_poPackFile->getEntryPath(0)), "variantmeshes\\knight.variantmeshdefinition");
}

// Folders named outside the code page are described, listed, stored and
// mounted under their own names.
TEST_F(FoldersDialogTest, UnicodeFoldersAreListedStoredAndMounted) {
  packtest::archive a;
  a.entries = {{"variantmeshes\\knight.variantmeshdefinition", "<x/>"}};
  // One archive with an entry plus two empty ones make the three model archives that the Rome 2
  // label needs.
  const std::string folder = makeDataFolder(vtest::kUnicodeNames[1].m_pszUtf8, a, "models_rome2.pack");
  for (const char* f : {"models2_rome2.pack", "models3_rome2.pack"}) vtest::writeFile(folder + f, packtest::build({}));
  const std::string picked = folder.substr(0, folder.size() - 1);
  EXPECT_EQ(describeDataFolder(picked), std::make_pair("Total War Rome 2 | " + picked, 1));

  test_folders_dialog d;
  d.m_vecAnswers = {picked};
  dialog_driver drv(kCaption);
  std::vector<std::string> listed;
  drv.run([&](dialog_driver& dv) {
    SendMessageA(dv.m_hDialog, WM_COMMAND, MAKEWPARAM(IDC_DF_ADD, BN_CLICKED),
                 reinterpret_cast<LPARAM>(dv.item(IDC_DF_ADD)));
    listed = dv.listItems(IDC_DF_LIST);
    dv.click(IDOK);
  });
  EXPECT_EQ(d.createDialogFrom(nullptr, IDD_DATA_FOLDERS, true), IDOK);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(listed, (std::vector<std::string>{"Total War Rome 2 | " + picked}));
  config_file onDisk;
  ASSERT_EQ(onDisk.load(m_oDir / "config.cfg"), 1);
  // Stored as the lower-case folder, trailing backslash included.
  EXPECT_EQ(onDisk.getValues("data_paths"), (std::vector<std::string>{toLower(folder)}));
  ASSERT_NE(g_poPackFile, nullptr);
  EXPECT_EQ(g_poPackFile->getEntryCount(), 1u);
  // No message box appeared while the folder was added, saved or mounted.
  EXPECT_TRUE(toolstest::shownBoxes().empty());
}

TEST_F(FoldersDialogTest, CancelKeepsTheConfigurationAndAnEmptyListMountsNothing) {
  const std::string first = makeDataFolder("first", toolstest::animationArchive());
  g_oConfig.addValues("DATA_PATHS", {first});
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    test_folders_dialog d;
    dialog_driver drv(kCaption);
    drv.run([&](dialog_driver& dv) {
      // No answers are queued; with nothing selected, Remove drops the only entry.
      SendMessageA(dv.m_hDialog, WM_COMMAND, MAKEWPARAM(IDC_DF_REMOVE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(dv.item(IDC_DF_REMOVE)));
      dv.click(ok ? IDOK : IDCANCEL);
    });
    d.createDialogFrom(nullptr, IDD_DATA_FOLDERS, true);
    drv.join();
    if (!ok) {
      EXPECT_EQ(g_oConfig.getValues("DATA_PATHS"), (std::vector<std::string>{toLower(first)}));
    } else {
      EXPECT_TRUE(g_oConfig.getValues("DATA_PATHS").empty());
      // An empty list may leave no archive at all or an archive with no entries; both are
      // accepted.
      EXPECT_TRUE(g_poPackFile == nullptr || g_poPackFile->getEntryCount() == 0);
    }
  }
}
