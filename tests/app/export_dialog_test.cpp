// The batch export dialog with generated archives: skeleton and animation
// searches, the files written and their names, the model's first LOD in them,
// one export at a time, closing while an export writes, Cancel ending at once
// whatever the workers do, the pickers, the "All" box, the dumps, and output
// kept inside the chosen folder whatever the names in the archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/export_dialog.h"
#include "fbx/fbx_export_context.h"
#include "formats/rmv2_file.h"
#include "foundation/helpers.h"
#include "resources/resource.h"
#include "resources/tools_ids.h"
#include "tests/app/tools_test_env.h"
#include "tests/fbx/fbx_builders.h"
#include "tests/support/unicode_names.h"

using toolstest::dialog_driver;
using toolstest::endsWith;

namespace {

const char* const kCaption = "Export Model+Skeleton+Animations as FBX/DAE";

std::vector<std::pair<i32, f32>> onRoot(f32, f32) { return {{0, 1.0f}}; }

std::unique_ptr<rmv2_file> makeKnight(const std::string& skeleton = "humanoid01") {
  auto m = fbxtest::makeModel({fbxtest::grid("body", 2, 1.0f, 0.0f, onRoot)});
  m->m_strPath = "c:\\m\\knight.rigid_model_v2";
  snprintf(m->m_oData.m_szSkeletonId, sizeof(m->m_oData.m_szSkeletonId), "%s", skeleton.c_str());
  m->m_bLoaded = 1;
  return m;
}

// The knight with `lods` LODs, each holding one group "body" of its own size.
std::unique_ptr<rmv2_file> makeKnightWithLods(u32 lods) {
  auto m = makeKnight();
  m->m_nLodCount = lods;
  m->m_oData.m_nLodCountField = lods;
  m->m_oData.setLodCount(lods);
  for (u32 l = 1; l < lods; ++l) {
    const fbxtest::group_spec g = fbxtest::grid("body", 3 - static_cast<int>(l % 2), 1.0f, 0.1f * l, onRoot);
    m->m_oData.setGroupCount(l, 1);
    RMV2_GROUP_HEADER* h = new RMV2_GROUP_HEADER();
    snprintf(h->m_szGroupName, sizeof(h->m_szGroupName), "%s", g.name.c_str());
    h->m_nVertexCount = static_cast<u32>(g.vertices.size());
    h->m_nIndexCount = static_cast<u32>(g.indices.size());
    m->m_oData.m_poGroups[l][0] = h;
    _data& d = m->m_oData.m_oGroupData[l][0];
    d.m_nStride = 28;
    RMV2_VERTEX* v = d.allocateVertices(static_cast<u32>(g.vertices.size()));
    std::copy(g.vertices.begin(), g.vertices.end(), v);
    d.m_oIndices = g.indices;
  }
  return m;
}


// The dialog with scripted pickers and a way to run code on its thread.
class test_export_dialog : public export_dialog {
public:
  u32 chooseFolder(const char* title, std::string& out) override {
    m_vecTitles.push_back(title);
    if (m_nFolderResult == 1) out = m_strFolderAnswer;
    return m_nFolderResult;
  }
  bool chooseSavePath(const char* title, const std::vector<std::pair<std::string, std::string>>&, const char*,
                      std::string& out) override {
    m_vecTitles.push_back(title);
    out = m_strSaveAnswer;
    return !out.empty();
  }
  bool chooseOpenPath(const char* title, const std::vector<std::pair<std::string, std::string>>&,
                      std::string& out) override {
    m_vecTitles.push_back(title);
    out = m_strOpenAnswer;
    return !out.empty();
  }
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    toolstest::runDriverRequest(message, lParam);
    return export_dialog::onMessage(message, wParam, lParam);
  }
  // Runs once the controls exist, before "Load" starts.
  bool onCreated() override {
    if (m_fnBeforeWorkers) m_fnBeforeWorkers();
    return export_dialog::onCreated();
  }
  std::function<void()> m_fnBeforeWorkers;
  u32 m_nFolderResult = file_dialog::PICK_CANCELLED;
  std::string m_strFolderAnswer;
  std::string m_strSaveAnswer;
  std::string m_strOpenAnswer;
  std::vector<std::string> m_vecTitles;
};

// What the workers do to some of the dialog's controls, in the order it
// reaches the dialog's thread: texts set ("text:..."), switching on and off
// ("on", "off") and progress positions ("pos:n"). m_fnOnEvent runs at that
// moment on the dialog's thread, while the worker waits for its message to
// be taken: a test acts there as a user would at that point.
class control_log {
public:
  void watch(HWND dialog, std::initializer_list<int> ids) {
    for (int id : ids) SetWindowSubclass(GetDlgItem(dialog, id), &control_log::proc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  std::vector<std::pair<int, std::string>> events() const {
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_vecEvents;
  }
  // The texts set on one control that begin with prefix.
  std::vector<std::string> texts(int id, const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.first == id && e.second.rfind("text:" + prefix, 0) == 0) out.push_back(e.second.substr(5));
    return out;
  }
  std::function<void(int, const std::string&)> m_fnOnEvent;

private:
  static LRESULT CALLBACK proc(HWND h, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
    const LRESULT r = DefSubclassProc(h, message, w, l);
    std::string e;
    if (message == WM_SETTEXT) {
      wchar_t b[1024] = {};
      GetWindowTextW(h, b, 1024);
      e = "text:" + vtest::utf8(b);
    } else if (message == WM_ENABLE) {
      e = w ? "on" : "off";
    } else if (message == PBM_SETPOS) {
      e = "pos:" + std::to_string(w);
    }
    if (!e.empty()) reinterpret_cast<control_log*>(ref)->add(GetDlgCtrlID(h), e);
    return r;
  }
  void add(int id, const std::string& e) {
    {
      std::lock_guard<std::mutex> lock(m_oLock);
      m_vecEvents.push_back({id, e});
    }
    if (m_fnOnEvent) m_fnOnEvent(id, e);
  }
  mutable std::mutex m_oLock;
  std::vector<std::pair<int, std::string>> m_vecEvents;
};

std::vector<std::string> filesUnder(const std::string& dir) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(vtest::widen(dir + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::string n = vtest::utf8(fd.cFileName);
    if (n == "." || n == "..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      for (const std::string& s : filesUnder(dir + n + "\\")) out.push_back(n + "\\" + s);
    } else {
      out.push_back(n);
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end());
  return out;
}

bool searchDone(const std::string& s) { return endsWith(s, " compatible animatimations found. Done!"); }

bool exportDone(const std::string& s) { return s.rfind("Done. Files Exported: ", 0) == 0; }

bool isFolder(const std::string& path) {
  const DWORD a = GetFileAttributesW(vtest::widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int selectedCount(HWND list) { return static_cast<int>(SendMessageA(list, LB_GETSELCOUNT, 0, 0)); }

class ExportDialogTest : public toolstest::tools_test {
protected:
  void SetUp() override {
    toolstest::tools_test::SetUp();
    const std::string data = makeDataFolder("data", toolstest::animationArchive());
    g_oConfig.addValues("data_paths", {data});
    m_strRoot = workRoot();
    CreateDirectoryA(m_strRoot.c_str(), nullptr);
    g_oConfig.addValues(FOLDER_BOX_TEXT_SAVED, {m_strRoot});
  }
  // The data folder holds the animation archive with entry k (at path) cut
  // after its 44-byte header: found and listed, but its tracks are gone.
  void mountWithEntryCut(size_t k, const std::string& path) {
    packtest::archive archive = toolstest::animationArchive();
    ASSERT_EQ(archive.entries[k].path, path);
    archive.entries[k].data.resize(44);
    g_oConfig.removeKey("data_paths");
    g_oConfig.addValues("data_paths", {makeDataFolder("cut", archive)});
  }
  // The files of the first test stay for the native FBX readers.
  virtual std::string workRoot() { return m_oDir / "out"; }

  std::string m_strRoot;
  std::unique_ptr<rmv2_file> m_poModel = makeKnight();
};

}  // namespace

TEST_F(ExportDialogTest, FindsTheSkeletonAndExportsTheChosenAnimations) {
  // Kept outside the scratch folder: Assimp reads these files after this run.
  const std::string root = std::string(VANDRAKE_TOOLS_WORK) + "\\batch";
  vtest::removeTree(root);
  CreateDirectoryA(root.c_str(), nullptr);
  g_oConfig.removeKey(FOLDER_BOX_TEXT_SAVED);
  g_oConfig.addValues(FOLDER_BOX_TEXT_SAVED, {root});

  test_export_dialog d;
  d.setModel(m_poModel.get());
  dialog_driver drv(kCaption);
  std::vector<std::string> listed, lods;
  std::string modelName, version, skeletonId, skeletonBox, loadStatus, firstStatus, bindStatus;
  u32 runsAfterDoubleClick = 0;
  int lodsSelectedAtOpen = -1;
  bool restartEnabled = true, modelFolderAfterSkeletonExport = false;
  const u32 bonesBefore = m_poModel->m_poAnimation->m_oHeader.m_nBoneCount;
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish: " + dv.text(IDC_EXP_SEARCH_STATUS));
    listed = dv.listItems(IDC_EXP_ANIM_LIST);
    lods = dv.listItems(IDC_EXP_LOD_LIST);
    lodsSelectedAtOpen = selectedCount(dv.item(IDC_EXP_LOD_LIST));
    modelName = dv.text(IDC_EXP_MODEL_NAME);
    version = dv.text(IDC_EXP_VERSION);
    skeletonId = dv.text(IDC_EXP_SKELETON_ID);
    skeletonBox = dv.text(IDC_EXP_SKELETON);
    loadStatus = dv.text(IDC_EXP_LOAD_STATUS);
    restartEnabled = IsWindowEnabled(dv.item(IDC_EXP_RESTART_SEARCH)) != FALSE;
    // No LOD (as the dialog opens), bind-pose mode: named after the skeleton,
    // directly in exports; the model's folder is made all the same.
    SendMessageA(dv.item(IDC_EXP_MODE), CB_SETCURSEL, 1, 0);
    dv.click(IDC_EXP_EXPORT);
    if (!dv.waitFor([&] { return vtest::fileExists(root + "\\exports\\humanoid01__BIND_POSE.fbx") && !d.m_oExportThread.isRunning(); }))
      return dv.fail("bind pose not written");
    modelFolderAfterSkeletonExport = isFolder(root + "\\exports\\knight");
    SendMessageA(dv.item(IDC_EXP_MODE), CB_SETCURSEL, 0, 0);
    // Walk and run (list indices 1 and 2 of the sorted list), LOD 1 selected.
    SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, TRUE, 0);
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, 1);
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, 2);
    // A double click: the second press finds the first export running.
    dv.onDialogThread([&] {
      d.onExport(nullptr);
      d.onExport(nullptr);
      runsAfterDoubleClick = d.m_nExportRuns;
    });
    if (!dv.waitText(IDC_EXP_EXPORT_STATUS, [](const std::string& s) { return s.rfind("Done. Files Exported: ", 0) == 0; }))
      return dv.fail("export did not finish");
    // The button comes back on before the worker has set its bar and ended.
    if (!dv.waitFor([&] { return IsWindowEnabled(dv.item(IDC_EXP_EXPORT)) != FALSE && !d.m_oExportThread.isRunning(); }))
      return dv.fail("button stays off");
    firstStatus = dv.text(IDC_EXP_EXPORT_STATUS);
    // No LOD, animation mode.
    SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, FALSE, -1);
    dv.click(IDC_EXP_EXPORT);
    if (!dv.waitFor([&] { return d.m_nExportRuns == 3 && !d.m_oExportThread.isRunning(); })) return dv.fail("third export");
    bindStatus = dv.text(IDC_EXP_EXPORT_STATUS);
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");

  EXPECT_EQ(listed, (std::vector<std::string>{"humanoid01.anim", "run_02.anim", "walk_01.anim"}));
  EXPECT_EQ(lods, (std::vector<std::string>{"-[ LOD 1 ] -"}));
  EXPECT_EQ(modelName, "knight.rigid_model_v2");
  EXPECT_EQ(skeletonId, "humanoid01");
  EXPECT_EQ(skeletonBox, "humanoid01.anim");
  EXPECT_EQ(loadStatus, "Done!");
  EXPECT_EQ(lodsSelectedAtOpen, 0);
  EXPECT_FALSE(restartEnabled);
  EXPECT_TRUE(modelFolderAfterSkeletonExport);
  EXPECT_EQ(runsAfterDoubleClick, 2u);
  EXPECT_EQ(firstStatus, "Done. Files Exported: 2");
  EXPECT_EQ(bindStatus, "Done. Files Exported: 2");
  EXPECT_EQ(filesUnder(root + "\\"),
            (std::vector<std::string>{"exports\\humanoid01__BIND_POSE.fbx", "exports\\humanoid01__run_02.fbx",
                                      "exports\\humanoid01__walk_01.fbx", "exports\\knight\\knight__run_02.fbx",
                                      "exports\\knight\\knight__walk_01.fbx"}));
  for (const std::string& f : filesUnder(root + "\\"))
    EXPECT_EQ(vtest::readFile(root + "\\" + f).compare(0, 18, "Kaydara FBX Binary"), 0) << f;
  // Each exported animation became the model's current one in turn.
  EXPECT_EQ(bonesBefore, 0u);
  EXPECT_EQ(m_poModel->m_poAnimation->m_oHeader.m_nBoneCount, 3u);
  EXPECT_TRUE(toolstest::shownBoxes().empty());
}

// A model, data folder, export folder and bones named outside the code page:
// the dialog shows the names and writes the files under them.
TEST_F(ExportDialogTest, ExportsUnderUnicodeNames) {
  packtest::archive archive = toolstest::animationArchive();
  std::vector<std::string> bones;
  for (int i = 0; i < 3; ++i) bones.push_back(vtest::kUnicodeNames[i + 1].m_pszUtf8);
  ASSERT_EQ(archive.entries[0].path, "animations\\skeletons\\humanoid01.anim");
  archive.entries[0].data = toolstest::animBytes("humanoid01", bones);
  const std::string data = makeDataFolder(vtest::kUnicodeNames[2].m_pszUtf8, archive,
                                          std::string(vtest::kUnicodeNames[3].m_pszUtf8) + ".pack");
  g_oConfig.removeKey("data_paths");
  g_oConfig.addValues("data_paths", {data});
  const std::string root = m_oDir / vtest::kUnicodeNames[1].m_pszUtf8;
  ASSERT_TRUE(vtest::makeDir(root));
  g_oConfig.removeKey(FOLDER_BOX_TEXT_SAVED);
  g_oConfig.addValues(FOLDER_BOX_TEXT_SAVED, {root});
  m_poModel->m_strPath = std::string("c:\\") + vtest::kUnicodeFolder + "\\" + vtest::kUnicodeModel;
  const std::string model = removeExtension(vtest::kUnicodeModel);

  test_export_dialog d;
  d.setModel(m_poModel.get());
  dialog_driver drv(kCaption);
  std::string folderBox, modelName;
  std::vector<std::string> joints;
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    folderBox = dv.text(IDC_EXP_FOLDER);
    modelName = dv.text(IDC_EXP_MODEL_NAME);
    const HWND hJoints = dv.item(IDC_EXP_JOINT_COMBO);
    for (LRESULT i = 0, n = SendMessageW(hJoints, CB_GETCOUNT, 0, 0); i < n; ++i) {
      wchar_t b[256] = {};
      if (SendMessageW(hJoints, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 256)
        SendMessageW(hJoints, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(b));
      joints.push_back(vtest::utf8(b));
    }
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, -1);
    SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, TRUE, -1);
    dv.click(IDC_EXP_EXPORT);
    if (!dv.waitText(IDC_EXP_EXPORT_STATUS, exportDone))
      return dv.fail("export did not finish: " + dv.text(IDC_EXP_EXPORT_STATUS));
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(folderBox, toLower(root));
  EXPECT_EQ(modelName, vtest::kUnicodeModel);
  // The joint list (sorted) names every bone as it is written.
  std::sort(bones.begin(), bones.end());
  std::sort(joints.begin(), joints.end());
  EXPECT_EQ(joints, bones);
  const std::string sub = "exports\\" + model + "\\" + model;
  EXPECT_EQ(filesUnder(root + "\\"), (std::vector<std::string>{sub + "__humanoid01.fbx", sub + "__run_02.fbx",
                                                                sub + "__walk_01.fbx"}));
  EXPECT_TRUE(toolstest::shownBoxes().empty());
}

TEST_F(ExportDialogTest, ClosingWhileAnExportWritesWaitsForEveryFile) {
  // Escape and the close button both leave the dialog open until the export
  // has written every file; only then does it end (and may be deleted).
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "escape" : "close");
    const std::string root = m_oDir / (escape ? "esc" : "close");
    CreateDirectoryA(root.c_str(), nullptr);
    g_oConfig.removeKey(FOLDER_BOX_TEXT_SAVED);
    g_oConfig.addValues(FOLDER_BOX_TEXT_SAVED, {root});
    auto d = std::make_unique<test_export_dialog>();
    d->setModel(m_poModel.get());
    dialog_driver drv(kCaption);
    bool exportRunningAtClose = false;
    drv.run([&](dialog_driver& dv) {
      if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
      SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, -1);
      SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, TRUE, -1);
      dv.onDialogThread([&] {
        d->onExport(nullptr);
        exportRunningAtClose = d->m_oExportThread.isRunning();
        if (escape) PostMessageA(dv.m_hDialog, WM_COMMAND, IDCANCEL, 0);
        else PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
      });
    });
    d->createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
    const bool exportRunningAtEnd = d->m_oExportThread.isRunning();
    d.reset();
    drv.join();
    EXPECT_EQ(drv.m_strFailure, "");
    EXPECT_TRUE(exportRunningAtClose);
    EXPECT_FALSE(exportRunningAtEnd);
    const std::vector<std::string> written = filesUnder(root + "\\exports\\knight\\");
    EXPECT_EQ(written, (std::vector<std::string>{"knight__humanoid01.fbx", "knight__run_02.fbx", "knight__walk_01.fbx"}));
    for (const std::string& f : written)
      EXPECT_EQ(vtest::readFile(root + "\\exports\\knight\\" + f).compare(0, 18, "Kaydara FBX Binary"), 0) << f;
  }
}

TEST_F(ExportDialogTest, PickersBoneTableAndDumps) {
  test_export_dialog d;
  d.setModel(m_poModel.get());
  const std::string boneTable = m_oDir / "bones.bone_table";
  const std::string dumps = m_oDir / "dumps";
  ASSERT_TRUE(vtest::makeDir(dumps));
  const std::string unreadable = m_oDir / "unreadable.anim";
  vtest::writeFile(unreadable, "not an animation");
  dialog_driver drv(kCaption);
  std::string folderAfterCancel, boxAfterCancel, folderAfterFailure, folderAfterPick;
  std::vector<std::string> storedAfterCancel;
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    dv.onDialogThread([&] {
      // Browse cancelled empties the folder and stores the empty value; a
      // failed pick does the same.
      d.onSelectExportFolder(nullptr);
      folderAfterCancel = d.exportFolder();
      boxAfterCancel = d.m_oExportFolderBox.getTextString();
      storedAfterCancel = g_oConfig.getValues(FOLDER_BOX_TEXT_SAVED);
      d.m_nFolderResult = 1;
      d.m_strFolderAnswer = m_oDir / "picked";
      d.onSelectExportFolder(nullptr);
      d.m_nFolderResult = 0;
      d.onSelectExportFolder(nullptr);
      folderAfterFailure = d.exportFolder();
      // A real pick is shown and stored.
      d.m_nFolderResult = 1;
      d.onSelectExportFolder(nullptr);
      folderAfterPick = d.m_oExportFolderBox.getTextString();
      // A cancelled dump folder and bone table dialog write nothing.
      d.m_nFolderResult = file_dialog::PICK_CANCELLED;
      d.onDumpAnimsToText(nullptr);
      d.m_strSaveAnswer.clear();
      d.onSaveBoneTable(nullptr);
      // A bone table that cannot be written shows no box.
      d.m_strSaveAnswer = m_oDir / "no\\such\\folder\\bones.bone_table";
      d.onSaveBoneTable(nullptr);
      d.m_strSaveAnswer = boneTable;
      d.onSaveBoneTable(nullptr);
      // The selected animations' angles, numbered in list order.
      SendMessageA(d.m_oAnimList.getHWND(), LB_SETSEL, TRUE, 1);
      SendMessageA(d.m_oAnimList.getHWND(), LB_SETSEL, TRUE, 2);
      d.m_nFolderResult = 1;
      d.m_strFolderAnswer = dumps;
      d.onDumpAnimsToText(nullptr);
      // An .anim that cannot be read still gives its dump, and no box.
      d.m_strOpenAnswer = unreadable;
      d.m_strSaveAnswer = dumps + "\\unreadable.txt";
      d.onDumpAnimFile(nullptr);
    });
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(folderAfterCancel, "");
  EXPECT_EQ(boxAfterCancel, "");
  EXPECT_TRUE(storedAfterCancel.empty() || (storedAfterCancel.size() == 1 && storedAfterCancel[0].empty()))
      << storedAfterCancel.size();
  EXPECT_EQ(folderAfterFailure, "");
  EXPECT_EQ(folderAfterPick, m_oDir / "picked");
  EXPECT_EQ(g_oConfig.getValues(FOLDER_BOX_TEXT_SAVED), (std::vector<std::string>{toLower(m_oDir / "picked")}));
  EXPECT_EQ(filesUnder(m_oDir.path), (std::vector<std::string>{"bones.bone_table", "config.cfg", "data\\anims.pack",
                                                               "dumps\\test_angle0.txt", "dumps\\test_angle1.txt",
                                                               "dumps\\unreadable.txt", "unreadable.anim"}));
  EXPECT_NE(vtest::readFile(boneTable).find("pelvis"), std::string::npos);
  EXPECT_NE(vtest::readFile(dumps + "\\test_angle0.txt").find("run_02.anim"), std::string::npos);
  EXPECT_NE(vtest::readFile(dumps + "\\test_angle1.txt").find("walk_01.anim"), std::string::npos);
  EXPECT_TRUE(toolstest::shownBoxes().empty());
}

TEST_F(ExportDialogTest, AllBoxAsTheDialogOpensAndOnClicks) {
  // The box is checked with every LOD selected, then the dialog's own click
  // at its start finds it checked: every LOD deselected, the box cleared. A
  // click on a cleared box selects every LOD and checks it; on a checked box
  // it deselects them and clears it. Windows checks the box before a user's
  // click reaches the dialog, so that click clears it.
  auto model = makeKnightWithLods(3);
  test_export_dialog d;
  d.setModel(model.get());
  dialog_driver drv(kCaption);
  std::vector<std::string> items;
  std::vector<std::pair<int, LRESULT>> states;  // selected LODs, box state
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    items = dv.listItems(IDC_EXP_LOD_LIST);
    const auto state = [&] {
      states.push_back({selectedCount(dv.item(IDC_EXP_LOD_LIST)), SendMessageA(dv.item(IDC_EXP_ALL_LODS), BM_GETCHECK, 0, 0)});
    };
    state();
    dv.onDialogThread([&] { d.m_oAllLodsCheck.click(); });
    state();
    dv.onDialogThread([&] { d.m_oAllLodsCheck.click(); });
    state();
    SendMessageA(dv.item(IDC_EXP_ALL_LODS), BM_CLICK, 0, 0);
    state();
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(items, (std::vector<std::string>{"-[ LOD 1 ] -", "-[ LOD 2 ] -", "-[ LOD 3 ] -"}));
  const std::vector<std::pair<int, LRESULT>> expected = {
      {0, BST_UNCHECKED}, {3, BST_CHECKED}, {0, BST_UNCHECKED}, {0, BST_UNCHECKED}};
  EXPECT_EQ(states, expected);
}

TEST_F(ExportDialogTest, ASkeletonThatCannotBeReadLeavesItsControlsOffAndNoFileIsWritten) {
  // The archive's skeleton has a whole header (it is found and named) but
  // its bones are cut off.
  ASSERT_NO_FATAL_FAILURE(mountWithEntryCut(0, "animations\\skeletons\\humanoid01.anim"));
  test_export_dialog d;
  d.setModel(m_poModel.get());
  dialog_driver drv(kCaption);
  std::string loadStatus, skeletonBox, status;
  bool exportOn = false, jointsOn = true, skeletonOn = true;
  std::vector<std::string> listed;
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    loadStatus = dv.text(IDC_EXP_LOAD_STATUS);
    skeletonBox = dv.text(IDC_EXP_SKELETON);
    exportOn = IsWindowEnabled(dv.item(IDC_EXP_EXPORT)) != FALSE;
    jointsOn = IsWindowEnabled(dv.item(IDC_EXP_JOINT_NAMES)) != FALSE;
    skeletonOn = IsWindowEnabled(dv.item(IDC_EXP_SKELETON)) != FALSE;
    listed = dv.listItems(IDC_EXP_ANIM_LIST);
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, -1);
    dv.click(IDC_EXP_EXPORT);
    if (!dv.waitFor([&] { return d.m_nExportRuns == 1 && !d.m_oExportThread.isRunning(); })) return dv.fail("export");
    status = dv.text(IDC_EXP_EXPORT_STATUS);
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(loadStatus, "Done!");
  EXPECT_EQ(skeletonBox, "[No Files loaded]\r\nWainter for auto loader....");
  EXPECT_TRUE(exportOn);
  EXPECT_FALSE(jointsOn);
  EXPECT_FALSE(skeletonOn);
  // The search ran all the same.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "walk_01.anim"), listed.end());
  // An export without the skeleton's joints is refused and says so.
  EXPECT_EQ(status.rfind("Export failed: ", 0), 0u) << status;
  EXPECT_TRUE(filesUnder(m_strRoot + "\\exports\\").empty());
}

TEST_F(ExportDialogTest, AMissingSkeletonClosesTheDialogAfterAMessage) {
  auto model = makeKnight("nobody01");
  test_export_dialog d;
  d.setModel(model.get());
  dialog_driver drv(kCaption);
  // The dialog closes by itself: the driver only waits for that (it may
  // end before the driver sees it).
  drv.run([](dialog_driver& dv) { dv.waitFor([&] { return !IsWindow(dv.m_hDialog); }); });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  EXPECT_FALSE(drv.closedByDriver()) << "the dialog did not close by itself";
  const auto shown = toolstest::shownBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, ".pack File Not Found. Closing Search Dialog...");
  EXPECT_EQ(shown[0].second, "Error!");
}

TEST_F(ExportDialogTest, AnAnimationThatCannotBeReadWritesNoFileAndTheStatusSaysWhich) {
  // walk_01 keeps its header (it is found and listed) but loses its tracks.
  ASSERT_NO_FATAL_FAILURE(mountWithEntryCut(1, "animations\\battle\\walk_01.anim"));
  test_export_dialog d;
  d.setModel(m_poModel.get());
  dialog_driver drv(kCaption);
  std::string status;
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, TRUE, -1);
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, 1);  // run_02
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, 2);  // walk_01
    dv.click(IDC_EXP_EXPORT);
    if (!dv.waitText(IDC_EXP_EXPORT_STATUS, exportDone)) return dv.fail("export did not finish");
    status = dv.text(IDC_EXP_EXPORT_STATUS);
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(status.rfind("Done. Files Exported: 1 (1 failed: walk_01.anim: ", 0), 0u) << status;
  EXPECT_EQ(filesUnder(m_strRoot + "\\"), (std::vector<std::string>{"exports\\knight\\knight__run_02.fbx"}));
}

TEST(ExportPaths, NamesFromFilesAndArchivesStayInsideTheExportFolder) {
  struct path_case {
    std::string root, model, skeleton, anim;
    bool withModel;
    std::string expected;
  };
  const path_case cases[] = {
      {"c:\\r", "c:\\m\\knight.rigid_model_v2", "humanoid01", "walk_01", false, "c:\\r\\exports\\humanoid01__walk_01.fbx"},
      {"c:\\r\\", "c:\\m\\knight.rigid_model_v2", "humanoid01", "walk_01", true, "c:\\r\\exports\\knight\\knight__walk_01.fbx"},
      {"c:\\r", "c:\\m\\knight.rigid_model_v2", "..\\..\\windows\\evil", "a", false, "c:\\r\\exports\\.._.._windows_evil__a.fbx"},
      {"c:\\r", "c:\\m\\knight.rigid_model_v2", "humanoid01", "..", false, "c:\\r\\exports\\humanoid01____.fbx"},
      {"c:\\r", "c:\\m\\knight.rigid_model_v2", "c:x", "a/b", false, "c:\\r\\exports\\c_x__a_b.fbx"},
      {"c:\\r", "c:\\m\\a:b.rigid_model_v2", "", "x", true, "c:\\r\\exports\\a_b\\a_b__x.fbx"},
      {"c:\\r", "c:\\m\\knight.rigid_model_v2", "", "", false, "c:\\r\\exports\\____.fbx"},
  };
  for (const path_case& c : cases) {
    const export_paths p = makeExportPaths(c.root, c.model, c.skeleton);
    EXPECT_EQ(p.animationFile(c.withModel, c.anim), c.expected) << c.skeleton << " " << c.anim;
  }
  EXPECT_EQ(makeExportPaths("c:\\r", "c:\\m\\knight.rigid_model_v2", "humanoid01").bindPoseFile(true),
            "c:\\r\\exports\\knight\\knight__BIND_POSE.fbx");
  EXPECT_EQ(makeExportPaths("c:\\r", "c:\\m\\knight.rigid_model_v2", "..").bindPoseFile(false),
            "c:\\r\\exports\\____BIND_POSE.fbx");
  // Without a root every file goes into "exports" beside the program, with or
  // without the model's folder.
  const export_paths none = makeExportPaths("", "c:\\m\\knight.rigid_model_v2", "humanoid01");
  EXPECT_EQ(none.m_strExportFolder, getExeFolder() + "exports");
  EXPECT_EQ(none.animationFile(false, "walk_01"), getExeFolder() + "exports\\humanoid01__walk_01.fbx");
  EXPECT_EQ(none.bindPoseFile(true), getExeFolder() + "exports\\knight\\knight__BIND_POSE.fbx");
}

TEST_F(ExportDialogTest, FilterSelectedFileInfoAndASecondSearch) {
  test_export_dialog d;
  d.setModel(m_poModel.get());
  dialog_driver drv(kCaption);
  std::vector<std::string> filtered, restored, refiltered, restoredByCharacters, afterSecondSearch;
  std::string info, secondInfo, noSelection;
  RECT label{}, expectedLabel{14, 102, 14 + 32, 102 + 8};
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    // "File filter:" stands above the filter box, where the template puts it.
    HWND hLabel = FindWindowExA(dv.m_hDialog, nullptr, "Static", "File filter:");
    if (!hLabel) return dv.fail("no \"File filter:\" label");
    GetWindowRect(hLabel, &label);
    MapWindowPoints(nullptr, dv.m_hDialog, reinterpret_cast<POINT*>(&label), 2);
    MapDialogRect(dv.m_hDialog, &expectedLabel);
    // Typing reaches the dialog as the filter box's change notification.
    dv.onDialogThread([&] {
      d.m_poFilterEdit->setText(std::string("walk"));
    });
    filtered = dv.listItems(IDC_EXP_ANIM_LIST);
    // Fewer than three characters after a filtered view: the whole list, once.
    dv.onDialogThread([&] {
      d.m_poFilterEdit->setText(std::string("w"));
    });
    restored = dv.listItems(IDC_EXP_ANIM_LIST);
    dv.onDialogThread([&] {
      d.m_poFilterEdit->setText(std::string("_0"));
    });
    refiltered = dv.listItems(IDC_EXP_ANIM_LIST);
    // Two characters are fewer than three, whatever their bytes ("αβ").
    dv.onDialogThread([&] {
      d.m_poFilterEdit->setText(std::string("\xCE\xB1\xCE\xB2"));
    });
    restoredByCharacters = dv.listItems(IDC_EXP_ANIM_LIST);
    dv.onDialogThread([&] {
      SendMessageA(d.m_oAnimList.getHWND(), LB_SETSEL, TRUE, 0);
      d.onAnimSelected(nullptr);
      info = d.m_oFileInfoBox.getTextString();
      SendMessageA(d.m_oAnimList.getHWND(), LB_SETSEL, TRUE, 1);
      d.onAnimSelected(nullptr);
      secondInfo = d.m_oFileInfoBox.getTextString();
      SendMessageA(d.m_oAnimList.getHWND(), LB_SETSEL, FALSE, -1);
      d.onAnimSelected(nullptr);
      noSelection = d.m_oFileInfoBox.getTextString();
      // Another search adds what it finds to the list.
      d.m_oFilterCombo.m_oEdit.setText(std::string(""));
      d.onSearch(nullptr);
    });
    if (!dv.waitFor([&] { return d.m_nSearchRuns == 2 && !d.m_oSearchThread.isRunning(); })) return dv.fail("second search");
    afterSecondSearch = dv.listItems(IDC_EXP_ANIM_LIST);
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(filtered, (std::vector<std::string>{"walk_01.anim"}));
  EXPECT_EQ(restored, (std::vector<std::string>{"humanoid01.anim", "run_02.anim", "walk_01.anim"}));
  // A filter of two characters on the full list filters.
  EXPECT_EQ(refiltered, (std::vector<std::string>{"run_02.anim", "walk_01.anim"}));
  EXPECT_EQ(restoredByCharacters, restored);
  // The information is added after what the box holds, the placeholder
  // first: 3 frames... at 20 fps, 0.1 s.
  const std::string block = "Frames:\t2.000000\r\nFPS:\t20.000000\r\nLength\t0.100000\r\nSize\t0 KB";
  EXPECT_EQ(info, "<no file selected>" + block) << info;
  EXPECT_EQ(secondInfo, info + block);
  EXPECT_EQ(noSelection, "<no file selected>");
  EXPECT_EQ(afterSecondSearch, (std::vector<std::string>{"humanoid01.anim", "humanoid01.anim", "run_02.anim",
                                                         "run_02.anim", "walk_01.anim", "walk_01.anim"}));
  EXPECT_EQ(label.left, expectedLabel.left);
  EXPECT_EQ(label.top, expectedLabel.top);
  EXPECT_EQ(label.right, expectedLabel.right);
  EXPECT_EQ(label.bottom, expectedLabel.bottom);
}

// A group whose vertex format has no decoder cannot be exported: the files
// hold the other groups, and the status says which group was left out, for
// animations and for the bind pose alike.
TEST_F(ExportDialogTest, AGroupWithoutDecodedVerticesIsLeftOutAndTheStatusNamesIt) {
  auto model = fbxtest::makeModel(
      {fbxtest::grid("body", 2, 1.0f, 0.0f, onRoot), fbxtest::grid("collision", 1, 1.0f, 0.0f, onRoot)});
  model->m_strPath = "c:\\m\\knight.rigid_model_v2";
  snprintf(model->m_oData.m_szSkeletonId, sizeof(model->m_oData.m_szSkeletonId), "%s", "humanoid01");
  model->m_bLoaded = 1;
  model->m_oData.m_oGroupData[0][1].releaseVertices();
  ASSERT_EQ(model->getVertices(0, 1), nullptr);
  test_export_dialog d;
  d.setModel(model.get());
  dialog_driver drv(kCaption);
  std::string animationStatus, bindStatus;
  const char* const kLeftOut = "groups without decoded vertices left out: collision_group_02_lod1";
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, TRUE, 0);
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, 2);  // walk_01
    dv.click(IDC_EXP_EXPORT);
    if (!dv.waitText(IDC_EXP_EXPORT_STATUS, exportDone)) return dv.fail("export did not finish");
    if (!dv.waitFor([&] { return !d.m_oExportThread.isRunning(); })) return dv.fail("export thread runs on");
    animationStatus = dv.text(IDC_EXP_EXPORT_STATUS);
    SendMessageA(dv.item(IDC_EXP_MODE), CB_SETCURSEL, 1, 0);
    dv.click(IDC_EXP_EXPORT);
    if (!dv.waitFor([&] { return d.m_nExportRuns == 2 && !d.m_oExportThread.isRunning(); }))
      return dv.fail("bind pose not written");
    bindStatus = dv.text(IDC_EXP_EXPORT_STATUS);
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(animationStatus, std::string("Done. Files Exported: 1 (") + kLeftOut + ")");
  EXPECT_EQ(bindStatus, std::string("Done. (") + kLeftOut + ")");
  EXPECT_EQ(filesUnder(m_strRoot + "\\"), (std::vector<std::string>{"exports\\knight\\knight__BIND_POSE.fbx",
                                                                      "exports\\knight\\knight__walk_01.fbx"}));
  for (const char* file : {"knight__walk_01.fbx", "knight__BIND_POSE.fbx"}) {
    const std::string fbx = vtest::readFile(m_strRoot + "\\exports\\knight\\" + file);
    EXPECT_NE(fbx.find("body_group_01_lod1"), std::string::npos) << file;
    EXPECT_EQ(fbx.find("collision_group_02_lod1"), std::string::npos) << file;
  }
}

TEST_F(ExportDialogTest, EachFileHoldsTheFirstLodWhateverLodsAreSelected) {
  // The four LODs, or two others are selected: either way the file is named
  // after the model and holds the groups of its first LOD only.
  auto model = makeKnightWithLods(4);
  struct lod_case {
    const char* name;
    std::vector<int> selected;  // list items to select
  } cases[] = {{"all", {0, 1, 2, 3}}, {"second_and_fourth", {1, 3}}};
  for (const lod_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = m_oDir / c.name;
    CreateDirectoryA(root.c_str(), nullptr);
    g_oConfig.removeKey(FOLDER_BOX_TEXT_SAVED);
    g_oConfig.addValues(FOLDER_BOX_TEXT_SAVED, {root});
    test_export_dialog d;
    d.setModel(model.get());
    dialog_driver drv(kCaption);
    drv.run([&](dialog_driver& dv) {
      if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
      SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, FALSE, -1);
      for (int i : c.selected) SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, TRUE, i);
      SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, 2);  // walk_01
      dv.click(IDC_EXP_EXPORT);
      if (!dv.waitText(IDC_EXP_EXPORT_STATUS, exportDone))
        return dv.fail("export did not finish: " + dv.text(IDC_EXP_EXPORT_STATUS));
      PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
    });
    d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
    drv.join();
    ASSERT_EQ(drv.m_strFailure, "");
    EXPECT_EQ(filesUnder(root + "\\"), (std::vector<std::string>{"exports\\knight\\knight__walk_01.fbx"}));
    const std::string fbx = vtest::readFile(root + "\\exports\\knight\\knight__walk_01.fbx");
    ASSERT_EQ(fbx.compare(0, 18, "Kaydara FBX Binary"), 0);
    for (int lod = 1; lod <= 4; ++lod)
      EXPECT_EQ(lod == 1, fbx.find("body_group_01_lod" + std::to_string(lod)) != std::string::npos) << "LOD " << lod;
  }
}

TEST_F(ExportDialogTest, CancelStopsTheWorkersWhateverTheyDo) {
  // 400 archives of ten animations each, the skeleton in the first: the
  // search walks long and matches 4000 headers.
  const size_t kAnimations = 400 * 10 + 1;
  g_oConfig.removeKey("data_paths");
  const std::string data = m_oDir / "many\\";
  CreateDirectoryA(data.c_str(), nullptr);
  const std::string walk = toolstest::animBytes("humanoid01");
  for (int i = 0; i < 400; ++i) {
    packtest::archive a;
    if (i == 0) a.entries.push_back({"animations\\skeletons\\humanoid01.anim", toolstest::animBytes("humanoid01")});
    for (int k = 0; k < 10; ++k) a.entries.push_back({"animations\\a" + std::to_string(i) + "_" + std::to_string(k) + ".anim", walk});
    char name[32];
    snprintf(name, sizeof(name), "a%03d.pack", i);
    vtest::writeFile(data + name, packtest::build(a));
  }
  g_oConfig.addValues("data_paths", {data});

  struct moment {
    const char* name;
    std::function<bool(dialog_driver&, test_export_dialog&)> reached;
  };
  const moment moments[] = {
      {"as the dialog opens", [](dialog_driver&, test_export_dialog&) { return true; }},
      // The walk for the skeleton is over: "Load" reads it and hands over
      // to the search.
      {"as the skeleton search ends",
       [](dialog_driver& dv, test_export_dialog&) { return !IsWindowEnabled(dv.item(IDC_EXP_LOAD_PROGRESS)); }},
      {"during the search's archive walk",
       [](dialog_driver& dv, test_export_dialog&) { return dv.text(IDC_EXP_SEARCH_STATUS).rfind("Seaching: (", 0) == 0; }},
      {"during the matching",
       [](dialog_driver& dv, test_export_dialog&) {
         return dv.text(IDC_EXP_SEARCH_STATUS).rfind("Seaching for compatible animations", 0) == 0;
       }},
  };
  for (const moment& m : moments) {
    SCOPED_TRACE(m.name);
    test_export_dialog d;
    d.setModel(m_poModel.get());
    dialog_driver drv(kCaption);
    bool searchDoneAtCancel = false;
    drv.run([&](dialog_driver& dv) {
      if (!dv.waitFor([&] { return m.reached(dv, d); })) return dv.fail("moment not reached");
      searchDoneAtCancel = searchDone(dv.text(IDC_EXP_SEARCH_STATUS));
      dv.click(IDC_EXP_CANCEL);
      if (!dv.waitFor([&] { return !IsWindow(dv.m_hDialog); })) dv.fail("the dialog stayed open");
    });
    d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
    drv.join();
    ASSERT_EQ(drv.m_strFailure, "");
    EXPECT_FALSE(searchDoneAtCancel);
    // The dialog closed on the workers' stop, not on the end of their work:
    // the search had not matched every animation.
    EXPECT_LT(d.m_oAnimSearch.m_vecAnimMatches.size(), kAnimations);
    EXPECT_FALSE(d.isAnyWorkerRunning());
  }
}

// Each archive walk shows the search's current file: the archive it searched
// last, none before the first. A second search begins with the archive the
// first one walked last.
TEST_F(ExportDialogTest, WalksNameTheArchiveSearchedLast) {
  packtest::archive more;
  more.magic = "PFH4";
  more.entries = {{"animations\\battle\\idle_03.anim", toolstest::animBytes("humanoid01")}};
  vtest::writeFile(m_oDir / "data\\more.pack", packtest::build(more));
  test_export_dialog d;
  d.setModel(m_poModel.get());
  control_log log;
  d.m_fnBeforeWorkers = [&] { log.watch(d.getHWND(), {IDC_EXP_LOAD_STATUS, IDC_EXP_SEARCH_STATUS}); };
  dialog_driver drv(kCaption);
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    dv.onDialogThread([&] { d.onSearch(nullptr); });
    if (!dv.waitFor([&] { return d.m_nSearchRuns == 2 && !d.m_oSearchThread.isRunning(); })) return dv.fail("second search");
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  const std::vector<std::string> walks = log.texts(IDC_EXP_SEARCH_STATUS, "Seaching: (");
  ASSERT_EQ(walks.size(), 4u) << ::testing::PrintToString(walks);
  const std::string first = walks[1].substr(walks[1].rfind(' ') + 1);
  const std::string second = first == "anims.pack" ? "more.pack" : "anims.pack";
  EXPECT_TRUE(first == "anims.pack" || first == "more.pack") << first;
  EXPECT_EQ(walks, (std::vector<std::string>{"Seaching: (1/2): ", "Seaching: (2/2): " + first,
                                             "Seaching: (1/2): " + second, "Seaching: (2/2): " + first}));
  // The skeleton's walk ends where it finds the skeleton (in anims.pack).
  const std::vector<std::string> load = log.texts(IDC_EXP_LOAD_STATUS, "Seaching: (");
  const std::vector<std::string> expectedLoad =
      first == "anims.pack" ? std::vector<std::string>{"Seaching: (1/2): "}
                            : std::vector<std::string>{"Seaching: (1/2): ", "Seaching: (2/2): more.pack"};
  EXPECT_EQ(load, expectedLoad);
}

// "Stop Search" pressed while "Load" reads the skeleton (its archive walk is
// over): "Load" still hands over to the search, and the stop ends that search.
TEST_F(ExportDialogTest, AStopDuringTheSkeletonsReadStillStartsTheSearchItEnds) {
  test_export_dialog d;
  d.setModel(m_poModel.get());
  control_log log;
  d.m_fnBeforeWorkers = [&] {
    log.watch(d.getHWND(), {IDC_EXP_LOAD_PROGRESS});
    // The walk's bar goes off once the skeleton is found; its read follows.
    log.m_fnOnEvent = [&](int id, const std::string& e) {
      if (id != IDC_EXP_LOAD_PROGRESS || e != "off") return;
      d.m_oLoadThread.requestStop();
      d.onStopSearch(nullptr);
    };
  };
  dialog_driver drv(kCaption);
  std::string loadStatus, searchStatus;
  drv.run([&](dialog_driver& dv) {
    // Once "Load" has ended, "Stop_Search" was started if it ever was.
    if (!dv.waitFor([&] { return !d.m_oLoadThread.isRunning() && d.m_oStopSearchThread.wait(0) &&
                                 !d.m_oSearchThread.isRunning(); }))
      return dv.fail("the workers did not stop");
    loadStatus = dv.text(IDC_EXP_LOAD_STATUS);
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("no search ran: " + dv.text(IDC_EXP_SEARCH_STATUS));
    searchStatus = dv.text(IDC_EXP_SEARCH_STATUS);
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(loadStatus, "Done!");
  EXPECT_EQ(d.m_nSearchRuns, 1u);
  EXPECT_TRUE(searchDone(searchStatus)) << searchStatus;
  EXPECT_FALSE(d.isAnyWorkerRunning());
}

// Each file of an export looks at the LOD list as it stands when the file is
// begun: LODs deselected while the first file is written name the second
// after the skeleton. The export ends with its status, the button switched
// on, then the bar at its end and switched off.
TEST_F(ExportDialogTest, EachFileReadsTheLodListAndTheEndComesInOrder) {
  test_export_dialog d;
  d.setModel(m_poModel.get());
  control_log log;
  d.m_fnBeforeWorkers = [&] {
    log.watch(d.getHWND(), {IDC_EXP_EXPORT_STATUS, IDC_EXP_EXPORT, IDC_EXP_EXPORT_PROGRESS});
    log.m_fnOnEvent = [&](int id, const std::string& e) {
      if (id == IDC_EXP_EXPORT_STATUS && e == "text:Exportint files  1 / 2")
        SendMessageA(GetDlgItem(d.getHWND(), IDC_EXP_LOD_LIST), LB_SETSEL, FALSE, -1);
    };
  };
  dialog_driver drv(kCaption);
  drv.run([&](dialog_driver& dv) {
    if (!dv.waitText(IDC_EXP_SEARCH_STATUS, searchDone)) return dv.fail("search did not finish");
    SendMessageA(dv.item(IDC_EXP_LOD_LIST), LB_SETSEL, TRUE, 0);
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, 1);  // run_02
    SendMessageA(dv.item(IDC_EXP_ANIM_LIST), LB_SETSEL, TRUE, 2);  // walk_01
    dv.click(IDC_EXP_EXPORT);
    if (!dv.waitFor([&] { return d.m_nExportRuns == 1 && !d.m_oExportThread.isRunning(); })) return dv.fail("export");
    PostMessageA(dv.m_hDialog, WM_CLOSE, 0, 0);
  });
  d.createDialogFromParam(nullptr, IDD_EXPORT, 0, true);
  drv.join();
  ASSERT_EQ(drv.m_strFailure, "");
  EXPECT_EQ(filesUnder(m_strRoot + "\\"),
            (std::vector<std::string>{"exports\\humanoid01__walk_01.fbx", "exports\\knight\\knight__run_02.fbx"}));
  const auto events = log.events();
  ASSERT_GE(events.size(), 4u);
  using event_list = std::vector<std::pair<int, std::string>>;
  const event_list end(events.end() - 4, events.end());
  const event_list expected = {{IDC_EXP_EXPORT_STATUS, "text:Done. Files Exported: 2"},
                               {IDC_EXP_EXPORT, "on"},
                               {IDC_EXP_EXPORT_PROGRESS, "pos:2"},
                               {IDC_EXP_EXPORT_PROGRESS, "off"}};
  EXPECT_EQ(end, expected);
}

TEST_F(ExportDialogTest, NoWorkerStartsOnceCancelWasPressed) {
  // Starting a worker clears its stop flag: a search handed over by "Load"
  // (or "Restart Search") after Cancel would run to its end while the dialog
  // waits for it.
  test_export_dialog d;
  d.setModel(m_poModel.get());
  d.startExit();
  EXPECT_FALSE(d.startSearch());
  d.onSearch(nullptr);
  d.onExport(nullptr);
  thread_class load;
  d.loadThread(&load, 0, 0);
  EXPECT_EQ(d.m_nSearchRuns, 0u);
  EXPECT_EQ(d.m_nExportRuns, 0u);
  EXPECT_TRUE(d.m_oExitThread.wait(dialog_driver::kGenerousMs));
  EXPECT_FALSE(d.isAnyWorkerRunning());
}

TEST(ExportFolders, AreReadAndWrittenWholeAcrossThreads) {
  // "Browse..." writes the folder on the dialog's thread while "Export"
  // reads it on its own: every read is one of the values written.
  export_dialog d;
  const std::string a(300, 'a'), b = "c:\\short";
  d.setExportFolder(a);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string f = d.exportFolder(), l = d.lastExportFolder();
      if (f != a && f != b) ++torn;
      if (!l.empty() && l != a && l != b) ++torn;
    }
  });
  for (int i = 0; i < 200000; ++i) {
    d.setExportFolder(i % 2 ? a : b);
    d.setLastExportFolder(i % 2 ? b : a);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}
