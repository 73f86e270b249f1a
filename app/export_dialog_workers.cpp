// The batch export's workers. Each runs on its own thread and writes the
// dialog's controls with window messages only.
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/export_dialog.h"
#include "fbx/fbx_export_context.h"
#include "fbx/joint_node.h"
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "foundation/wide_path.h"

namespace {

void setRange(progress_bar& bar, size_t n) {
  SendMessageA(bar.getHWND(), PBM_SETRANGE32, 0, static_cast<LPARAM>(n));
  SendMessageA(bar.getHWND(), PBM_SETSTEP, 1, 0);
}

void setPosition(progress_bar& bar, size_t n) { SendMessageA(bar.getHWND(), PBM_SETPOS, static_cast<WPARAM>(n), 0); }

void stepIt(progress_bar& bar) { SendMessageA(bar.getHWND(), PBM_STEPIT, 0, 0); }

// "Seaching: (i/n): " and the search's current file name: the archive the
// walk searched last (none before the first).
std::string walkStatus(u32 i, pack_file& oSearch) {
  return "Seaching: (" + std::to_string(i) + "/" + std::to_string(oSearch.m_vecPackFiles.size()) +
         "): " + oSearch.getFileName();
}

// Whether any item of a multiple-selection list is selected.
bool anySelected(HWND hList) {
  const LRESULT n = SendMessageA(hList, LB_GETSELCOUNT, 0, 0);
  return n != LB_ERR && n > 0;
}

// The item data of a multiple-selection list's selected items, read with
// window messages only (the list object's own selection belongs to the
// dialog's thread).
std::vector<LRESULT> selectedItemData(HWND hList) {
  std::vector<LRESULT> out;
  const LRESULT n = SendMessageA(hList, LB_GETSELCOUNT, 0, 0);
  if (n == LB_ERR || n <= 0) return out;
  std::vector<int> indices(static_cast<size_t>(n));
  const LRESULT got = SendMessageA(hList, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(indices.data()));
  for (LRESULT k = 0; k < got && k < n; ++k) {
    const LRESULT d = SendMessageA(hList, LB_GETITEMDATA, static_cast<WPARAM>(indices[k]), 0);
    if (d != LB_ERR) out.push_back(d);
  }
  return out;
}

// The model's groups an export left out (no decoded vertices), as the
// status names them; empty when none was.
std::string leftOutGroups(const std::vector<std::string>& groups) {
  std::string text;
  for (const std::string& g : groups) text += (text.empty() ? "groups without decoded vertices left out: " : ", ") + g;
  return text;
}

}  // namespace

void export_dialog::loadThread(thread_class* poThread, u32, u32) {
  EnableWindow(m_oExportButton.getHWND(), FALSE);
  const std::string id = m_poModel->getSkeletonId();
  const std::string target = id + ".anim";
  EnableWindow(m_oLoadStatusBox.getHWND(), TRUE);
  if (!m_oSkeletonSearch.startSearch({}, "anim", false, {target}, true, "", id)) {
    startExit();
    return;
  }

  // Archive by archive, until the skeleton turns up.
  const size_t nArchives = m_oSkeletonSearch.m_vecPackFiles.size();
  setRange(m_oLoadProgress, nArchives);
  for (u32 i = 1; !stopRequested(poThread) && !m_oSkeletonSearch.m_bAnimIdFound; ++i) {
    showText(m_oLoadStatusBox, walkStatus(i, m_oSkeletonSearch));
    if (!m_oSkeletonSearch.searchNextPack()) break;
    stepIt(m_oLoadProgress);
  }
  if (stopRequested(poThread)) return;
  setPosition(m_oLoadProgress, nArchives);
  EnableWindow(m_oLoadProgress.getHWND(), FALSE);

  if (!m_oSkeletonSearch.m_bAnimIdFound) {
    showErrorMessage(".pack File Not Found. Closing Search Dialog...", "Error!");
    // "Exit" waits for this worker to end, then closes the dialog.
    startExit();
    return;
  }

  // The first hit that is the skeleton itself (a file of that very name, with
  // data, whose header names the id) enables the export; else the last hit
  // is read.
  pack_file_node* poChosen = nullptr;
  {
    std::unique_ptr<anim_file> a(new anim_file());
    for (pack_file_node* poHit : m_oSkeletonSearch.m_vecNodes) {
      if (poHit->m_strFileName != target || poHit->m_nSize == 0) continue;
      const bool named = a->open(poHit->m_strPackPath, poHit->m_strFileName, poHit->m_nOffset, poHit->m_nSize) &&
                         a->readHeader() && a->getId() == id;
      a->close();
      a->reset();
      if (named) {
        poChosen = poHit;
        break;
      }
    }
  }
  if (poChosen) EnableWindow(m_oExportButton.getHWND(), TRUE);
  else if (!m_oSkeletonSearch.m_vecNodes.empty()) poChosen = m_oSkeletonSearch.m_vecNodes.back();

  if (!m_poModel->m_poSkeleton) m_poModel->m_poSkeleton = new anim_file();
  anim_file& oSkeleton = *m_poModel->m_poSkeleton;
  oSkeleton.close();
  oSkeleton.reset();
  const bool read = poChosen && oSkeleton.open(poChosen->m_strPackPath, "", poChosen->m_nOffset, poChosen->m_nSize) &&
                    oSkeleton.loadSkeleton("");
  if (read) {
    showText(m_oSkeletonBox, target);
    EnableWindow(m_oSkeletonBox.getHWND(), TRUE);
    EnableWindow(m_oJointNamesButton.getHWND(), TRUE);
    EnableWindow(m_oJointCombo.getHWND(), TRUE);
  }
  // The bone names are UTF-8: the list gets their UTF-16 form.
  for (u32 b = 0; b < oSkeleton.m_oHeader.m_nBoneCount && b < ANIM_MAX_BONES; ++b) {
    const char* name = oSkeleton.m_oBones[b].m_szName;
    const std::wstring text = utf8ToWide(std::string(name, strnlen(name, ANIM_NAME_SIZE)));
    SendMessageW(m_oJointCombo.getHWND(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageW(m_oJointCombo.getHWND(), CB_SETCURSEL, 0, 0);
  showText(m_oLoadStatusBox, "Done!");
  // The search starts even when "Stop Search" came during the skeleton's
  // read: the stop then ends that search. A closing dialog starts none.
  startSearch();
}

void export_dialog::searchThread(thread_class* poThread, u32, u32) {
  // The matches of this search, as the filter offers them; the list keeps
  // what earlier searches added (their entries stay valid).
  {
    std::lock_guard<std::mutex> lock(m_oMatchesLock);
    m_vecMatches.clear();
  }
  m_oAnimSearch.startSearch({}, "anim", true, {}, false, "", "");
  const size_t nArchives = m_oAnimSearch.m_vecPackFiles.size();
  setRange(m_oSearchProgress, nArchives);
  for (u32 i = 1; !stopRequested(poThread); ++i) {
    showText(m_oSearchStatusBox, walkStatus(i, m_oAnimSearch));
    if (!m_oAnimSearch.searchNextPack()) break;
    stepIt(m_oSearchProgress);
  }
  setPosition(m_oSearchProgress, nArchives);

  // Every ".anim" entry is a hit; the matching keeps those made for the
  // model's skeleton.
  const size_t nHits = m_oAnimSearch.m_vecNodes.size();
  setRange(m_oSearchProgress, nHits);
  std::string name;
  std::string id = m_poModel->getSkeletonId();
  while (!stopRequested(poThread) && nHits != 0) {
    showText(m_oSearchStatusBox, "Seaching for compatible animations: (" + std::to_string(m_oAnimSearch.m_nMatchPosition) +
                                     "/" + std::to_string(nHits) + "): " +
                                     std::to_string(m_oAnimSearch.m_vecAnimMatches.size()) + " found.");
    setPosition(m_oSearchProgress, m_oAnimSearch.m_nMatchPosition);
    const size_t before = m_oAnimSearch.m_vecAnimMatches.size();
    if (!m_oAnimSearch.matchNextAnim(name, id)) break;
    for (size_t k = m_oAnimSearch.m_vecAnimMatches.size(); k > before; --k) {
      pack_file_node* poNode = m_oAnimSearch.m_vecAnimMatches[k - 1];
      {
        std::lock_guard<std::mutex> lock(m_oMatchesLock);
        m_vecMatches.push_back(poNode);
      }
      m_oAnimList.addItem(poNode->m_strFileName.c_str(), poNode);
    }
  }
  setPosition(m_oSearchProgress, nHits);
  showText(m_oSearchStatusBox,
           std::to_string(m_oAnimSearch.m_vecAnimMatches.size()) + " compatible animatimations found. Done!");
  m_oAnimSearch.close();
}

void export_dialog::exportThread(thread_class*, u32, u32) {
  // The joint tables are process-wide: one export at a time in the process.
  std::lock_guard<std::mutex> exportLock(fbxExportMutex());
  std::vector<pack_file_node*> anims;
  for (LRESULT d : selectedItemData(m_oAnimList.getHWND()))
    if (d) anims.push_back(reinterpret_cast<pack_file_node*>(d));
  const export_paths paths = makeExportPaths(exportFolder(), m_poModel->m_strPath, m_poModel->getSkeletonId());
  createFolder(paths.m_strExportFolder);
  createFolder(paths.m_strModelFolder);
  m_nExportedCount = 0;
  m_nExportTotal = static_cast<u32>(anims.size());
  setRange(m_oExportProgress, m_nExportTotal);
  setPosition(m_oExportProgress, 0);

  anim_file* poSkeleton = m_poModel->m_poSkeleton;
  auto finish = [&](const std::string& status) {
    if (!status.empty()) showText(m_oExportStatusBox, status);
    EnableWindow(m_oExportButton.getHWND(), TRUE);
  };
  if (!poSkeleton || !buildJointMap(poSkeleton->m_oBones, poSkeleton->m_oHeader) || !linkJointTree()) {
    finish("Export failed: " + (poSkeleton ? getLastError() : std::string("no skeleton")));
    return;
  }
  const LPARAM mode = m_oModeCombo.getSelectedData();

  // Each file looks at the LOD list as it stands when the file is begun:
  // with any LOD item selected it holds the model (its first LOD) and is
  // named after it; with none, it holds the skeleton and is named after it.
  bool withModel = false;
  auto beginFile = [&](const std::function<std::string(bool)>& pathFor) {
    withModel = anySelected(m_oLodList.getHWND());
    setLastExportFolder(withModel ? paths.m_strModelFolder : paths.m_strExportFolder);
    return pathFor(withModel);
  };
  // Every file with the model holds the same groups of it: those left out
  // are named once, in the status.
  std::string leftOut;
  auto writeScene = [&](anim_file* poAnimation, const std::string& path) {
    fbx_export_context ctx;
    const bool ok = ctx.createScene() && ctx.addModel(withModel ? m_poModel : nullptr, poSkeleton, poAnimation) &&
                    ctx.saveScene(path);
    if (ok && withModel) leftOut = leftOutGroups(ctx.m_vecGroupsLeftOut);
    ctx.release();
    return ok;
  };

  if (mode == 1 && !anims.empty()) {
    u32 nWritten = 0;
    std::string firstError;
    // Closing the dialog meanwhile waits for every file: the export does not stop.
    for (pack_file_node* poNode : anims) {
      const std::string name = removeExtension(poNode->m_strFileName);
      const std::string path = beginFile([&](bool bModel) { return paths.animationFile(bModel, name); });
      // The entry becomes the model's current animation.
      delete m_poModel->m_poAnimation;
      m_poModel->m_poAnimation = new anim_file();
      anim_file* poAnimation = m_poModel->m_poAnimation;
      const bool read = poAnimation->open(poNode->m_strPackPath, poNode->m_strFileName, poNode->m_nOffset,
                                          poNode->m_nSize) &&
                        poAnimation->loadAnimation("");
      poAnimation->close();
      ++m_nExportedCount;
      showText(m_oExportStatusBox,
               "Exportint files  " + std::to_string(m_nExportedCount) + " / " + std::to_string(m_nExportTotal));
      stepIt(m_oExportProgress);
      if (read && writeScene(poAnimation, path)) ++nWritten;
      else if (firstError.empty()) firstError = poNode->m_strFileName + ": " + getLastError();
    }
    std::string status = "Done. Files Exported: " + std::to_string(nWritten);
    const u32 nFailed = m_nExportedCount - nWritten;
    if (nFailed) status += " (" + std::to_string(nFailed) + " failed: " + firstError + ")";
    if (!leftOut.empty()) status += " (" + leftOut + ")";
    finish(status);
    setPosition(m_oExportProgress, m_nExportTotal);
    EnableWindow(m_oExportProgress.getHWND(), FALSE);
  } else {
    const std::string path = beginFile([&](bool bModel) { return paths.bindPoseFile(bModel); });
    if (!writeScene(nullptr, path)) finish("Export failed: " + getLastError());
    else finish(leftOut.empty() ? std::string() : "Done. (" + leftOut + ")");
  }
  clearJointMap();
}

void export_dialog::exitThread(thread_class*, u32, u32) {
  // Every worker sees the closing flag as well: "Load" starts no search once
  // it is set, and one started just before stops at its first check. A
  // running export writes all its files first.
  m_bClosing = true;
  for (thread_class* t : {&m_oLoadThread, &m_oSearchThread, &m_oStopSearchThread, &m_oExportThread}) t->requestStop();
  for (thread_class* t : {&m_oLoadThread, &m_oSearchThread, &m_oStopSearchThread, &m_oExportThread}) t->wait();
  PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

void export_dialog::stopSearchThread(thread_class*, u32, u32) {
  m_oLoadThread.requestStop();
  m_oLoadThread.wait();
  m_oSearchThread.requestStop();
  m_oSearchThread.wait();
}
