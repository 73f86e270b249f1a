#include "render/playback_box.h"
#include <commctrl.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <utility>
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "foundation/wide_path.h"
#include "pack/pack_file.h"
#include "render/d3d_window.h"
#include "resources/resource.h"

const char* const PLAYER_BIND_POSE_ENTRY = "[-- Bind/A-Pose --]";

playback_box* g_poPlaybackBox = nullptr;
std::atomic<HWND> playback_box::sm_hProgressBar{nullptr};

namespace {

// The search thread has found animations or finished (posted to the player).
constexpr UINT WM_PLAYER_FOUND = WM_APP + 0x51;
// Longest head of an ".anim" the search reads: up to the skeleton name.
constexpr u32 kHeaderBytes = 14 + 255;
// The search tells the player at least this often while it reads.
constexpr u32 kReportEvery = 4096;
// Items the list takes at a time: adding one costs the list control about a
// tenth of a millisecond under Wine, so tens of thousands at once would hold
// the user-interface thread for seconds. The rest follows on a timer, which
// comes after the user's input.
constexpr size_t kItemsPerTurn = 250;
constexpr UINT_PTR kFillTimer = 0x5046;

void logError(const std::string& text) { setLastError(text); }

// The skeleton name in the first bytes of an ".anim" (skip 12 bytes, a u16
// length and the name); false when the bytes end before the name does.
bool skeletonNameOf(const u8* p, u32 n, std::string& name) {
  if (n < 14) return false;
  u16 len;
  std::memcpy(&len, p + 12, 2);
  if (len >= 256 || 14u + len > n) return false;
  name.assign(reinterpret_cast<const char*>(p + 14), len);
  return true;
}

bool endsWith(const char* s, size_t n, const std::string& suffix) {
  return n >= suffix.size() && std::memcmp(s + n - suffix.size(), suffix.data(), suffix.size()) == 0;
}

}  // namespace

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

u64 getFileSizeOnDisk(const std::string& path) {
  u64 n = 0;
  return getDiskFileSize(path, n) ? n : 0;
}

playback_box::playback_box()
    : m_poSkeletonReader(std::make_unique<anim_file>()),
      m_oSkeletons(dialog_item(this, IDC_PLAYER_SKELETONS)),
      m_oAnimations(dialog_item(this, IDC_PLAYER_ANIMATIONS)),
      m_oSpacePlay(dialog_item(this, IDC_PLAYER_PLAY_SPACE)),
      m_oFirst(dialog_item(this, IDC_PLAYER_FIRST)),
      m_oStepBack(dialog_item(this, IDC_PLAYER_STEP_BACK)),
      m_oPlay(dialog_item(this, IDC_PLAYER_PLAY)),
      m_oStepForward(dialog_item(this, IDC_PLAYER_STEP_FORWARD)),
      m_oLast(dialog_item(this, IDC_PLAYER_LAST)),
      m_oLoad(dialog_item(this, IDC_PLAYER_LOAD)),
      m_oExport(dialog_item(this, IDC_PLAYER_EXPORT)),
      m_oProgress(dialog_item(this, IDC_PLAYER_PROGRESS)) {
  m_nTemplateId = IDD_PLAYBACK;
  g_poPlaybackBox = this;
}

playback_box::~playback_box() {
  stopSearch();
  if (g_poPlaybackBox == this) g_poPlaybackBox = nullptr;
  close();
}

bool playback_box::open(d3d_window* poView) {
  m_poD3DWindow = poView;
  g_poPlaybackBox = this;
  if (m_hWnd && IsWindow(m_hWnd)) {
    fillLists();
    ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    return true;
  }
  m_hWnd = nullptr;
  return createDialogFrom(poView, IDD_PLAYBACK, false) != 0 && m_hWnd;
}

void playback_box::close() {
  // The search posts to the window: it ends first.
  stopSearch();
  sm_hProgressBar = nullptr;
  if (m_hWnd && IsWindow(m_hWnd)) endDialog(0);
  m_hWnd = nullptr;
}

bool playback_box::onDialogInit(LPARAM) {
  sm_hProgressBar = m_oProgress.getHWND();
  const bool bOk = fillLists();
  ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  return bOk;
}

bool playback_box::onInitHandlers() {
  // The edit field of the animation list, where the filter is typed.
  HWND hEdit = reinterpret_cast<HWND>(SendMessageA(m_oAnimations.getHWND(), CBEM_GETEDITCONTROL, 0, 0));
  if (hEdit) {
    edit_box& oEdit = m_oAnimations.m_oEdit;
    oEdit.attach(hEdit);
    // Known as a child, it leaves the window map with the list.
    oEdit.m_poParent = &m_oAnimations;
    m_oAnimations.addChild(&oEdit);
    m_poEdit = &oEdit;
  }
  return true;
}

std::string playback_box::getSkeletonId() {
  return m_poD3DWindow ? m_poD3DWindow->getSkeletonId() : std::string();
}

void playback_box::resetList(combo_box_ex<pack_file_node*>& oList) {
  SendMessageA(oList.getHWND(), CB_RESETCONTENT, 0, 0);
}

void playback_box::appendItem(combo_box_ex<pack_file_node*>& oList, const std::string& strText,
                              pack_file_node* poNode, bool bAtTop) {
  // A found skeleton or animation goes in at the top, as the box's own
  // items do: the lists show the newest first.
  m_dqItemValues.push_back(poNode);
  std::wstring text = utf8ToWide(strText);
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT | CBEIF_LPARAM;
  item.iItem = bAtTop ? 0 : -1;
  item.pszText = &text[0];
  item.iImage = -1;
  item.lParam = reinterpret_cast<LPARAM>(&m_dqItemValues.back());
  SendMessageW(oList.getHWND(), CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

bool playback_box::matchesFilter(const pack_file_node* poNode) const {
  if (m_strFilter.empty()) return true;
  const std::string name = toLower(poNode->m_strFileName);
  for (const std::string& w : splitWords(toLower(m_strFilter)))
    if (name.find(w) == std::string::npos) return false;
  return true;
}

void playback_box::stopSearch() {
  m_bStopSearch = true;
  m_oSearchThread.requestStop();
  m_oSearchThread.wait(INFINITE);
  m_bStopSearch = false;
  std::lock_guard<std::mutex> guard(m_oFoundLock);
  m_vecFound.clear();
  m_bSearchDone = false;
  m_strSearchError.clear();
}

void playback_box::forgetArchives() {
  // What the lists show is found again in the archives mounted next.
  m_oShownSkeleton = shownEntry(m_oSkeletons);
  m_oShownAnimation = shownEntry(m_oAnimations);
  emptyLists();
}

playback_box::shown_entry playback_box::shownEntry(combo_box_ex<pack_file_node*>& oList) {
  shown_entry e;
  if (!oList.getHWND() || SendMessageA(oList.getHWND(), CB_GETCURSEL, 0, 0) == CB_ERR) return e;
  pack_file_node* poNode = oList.getSelectedItem();
  if (!poNode) return e;
  e.m_bSet = true;
  e.m_strText = oList.m_szText;
  e.m_strPackPath = poNode->m_strPackPath;
  e.m_strInternalPath = poNode->m_strInternalPath;
  return e;
}

bool playback_box::isShownEntry(const shown_entry& e, const std::string& strText, const pack_file_node* poNode,
                                bool bSameArchive) {
  if (!e.m_bSet || !poNode || strText != e.m_strText) return false;
  // The bind-pose entry stands for the first skeleton, whichever it is now.
  if (strText == PLAYER_BIND_POSE_ENTRY) return true;
  if (poNode->m_strInternalPath != e.m_strInternalPath) return false;
  // An animation on disk is the same file only at the same path.
  return (bSameArchive || e.m_strInternalPath.empty()) ? poNode->m_strPackPath == e.m_strPackPath : true;
}

bool playback_box::selectShown(combo_box_ex<pack_file_node*>& oList, shown_entry& e) {
  if (!e.m_bSet) return false;
  HWND hList = oList.getHWND();
  const LRESULT n = SendMessageA(hList, CB_GETCOUNT, 0, 0);
  // The same entry of the same archive, else the same path in another one.
  for (bool bSameArchive : {true, false}) {
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t wszText[1024] = {};
      COMBOBOXEXITEMW it{};
      it.mask = CBEIF_TEXT | CBEIF_LPARAM;
      it.iItem = i;
      it.pszText = wszText;
      it.cchTextMax = static_cast<int>(sizeof(wszText) / sizeof(wszText[0]));
      if (!SendMessageW(hList, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) || !it.lParam) continue;
      const pack_file_node* poNode = *reinterpret_cast<pack_file_node* const*>(it.lParam);
      if (!isShownEntry(e, wideToUtf8(wszText), poNode, bSameArchive)) continue;
      SendMessageA(hList, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      e = shown_entry();
      return true;
    }
  }
  return false;
}

void playback_box::emptyLists() {
  stopSearch();
  if (m_hWnd) KillTimer(m_hWnd, kFillTimer);
  resetList(m_oSkeletons);
  resetList(m_oAnimations);
  m_dqItemValues.clear();
  m_vecCompatible.clear();
  m_vecSkeletons.clear();
  m_vecDiskNodes.clear();
  m_oJob = search_job();
  // A new fill lists every compatible animation, whatever was filtered before.
  m_strFilter.clear();
  // A start-up choice still waiting for its search is made at the end of the
  // next one (unless the user picks first).
  m_bSearchFinished = false;
  m_poSkeletonReader->close();
}

bool playback_box::fillLists() {
  // A new fill shows what its user picks next.
  m_oShownSkeleton = m_oShownAnimation = shown_entry();
  return fillFromArchives();
}

bool playback_box::refillLists() {
  // The skeleton shown before is there at once; the animation when the
  // search finds it (unless the user has picked another by then).
  const bool bOk = fillFromArchives();
  selectShown(m_oSkeletons, m_oShownSkeleton);
  m_oShownSkeleton = shown_entry();
  if (SendMessageA(m_oAnimations.getHWND(), CB_GETCOUNT, 0, 0) > 0) selectShownAnimation();
  return bOk;
}

void playback_box::selectShownAnimation() {
  if (!m_oShownAnimation.m_bSet) return;
  if (SendMessageA(m_oAnimations.getHWND(), CB_GETCURSEL, 0, 0) != CB_ERR) {
    m_oShownAnimation = shown_entry();
    return;
  }
  selectShown(m_oAnimations, m_oShownAnimation);
  // Not found once the search has ended: it is no longer in the archives.
  if (m_bSearchFinished) m_oShownAnimation = shown_entry();
}

bool playback_box::fillFromArchives() {
  emptyLists();
  // The search needs the view (its model or variant names the skeleton).
  if (!m_poD3DWindow) {
    logError("playback_box::onDialogInit(LPARAM): m_poD3DWindow == nullptr");
    return false;
  }
  // Placed beside the view before the search: when the view first opens,
  // before it draws.
  placeNextToD3DWindow();
  const std::string strSkeletonId = getSkeletonId();
  if (strSkeletonId.empty()) logError("playback_box::onDialogInit(LPARAM): strSkeletonId ==  ");
  m_strSearchId = strSkeletonId;
  collectArchiveEntries(strSkeletonId);
  readFirstSkeleton();
  _log_file::writeLine("Number of skeletons added to combobox: " +
                       std::to_string(SendMessageA(m_oSkeletons.getHWND(), CB_GETCOUNT, 0, 0)));
  addDiskAnimations();
  startSearch(strSkeletonId);
  return true;
}

void playback_box::collectArchiveEntries(const std::string& strSkeletonId) {
  // One pass over the index: the skeleton files end in skeletons\<id>.anim,
  // and every ".anim" entry is a candidate for the search (an empty id too:
  // the headers that name no skeleton match it).
  pack_file* poPack = g_poPackFile;
  const std::string strKey = "skeletons\\" + strSkeletonId + ".anim";
  _log_file::writeLine("Searching fpr skeletons...");
  if (poPack) {
    const u32 n = poPack->getEntryCount();
    for (u32 i = 0; i < n; ++i) {
      const pack_entry_view e = poPack->getEntry(i);
      if (!e.m_pInternalPath || std::strcmp(e.m_pExtension, "anim") != 0) continue;
      m_oJob.m_vecEntries.push_back(i);
      if (endsWith(e.m_pInternalPath, e.m_nPathLength, strKey))
        if (pack_file_node* poNode = poPack->getEntryNode(i)) m_vecSkeletons.push_back(poNode);
    }
  }
  for (pack_file_node* poNode : m_vecSkeletons) appendItem(m_oSkeletons, poNode->m_strFileName, poNode, true);
}

void playback_box::readFirstSkeleton() {
  if (m_vecSkeletons.empty()) return;
  // The entry the path tree gives for that path: the archive loaded last
  // wins it, as it does for every other file. Its bone names are the
  // variant tree's attachment targets.
  pack_file_node* poFirst = m_vecSkeletons.front();
  pack_file_node* poWinner =
      pack_file::sm_poPathTree ? pack_file::sm_poPathTree->getNodeFromInternalPath(poFirst->m_strInternalPath) : nullptr;
  if (!poWinner) poWinner = poFirst;
  if (m_poSkeletonReader->openPackNode(*poWinner)) m_poSkeletonReader->loadSkeleton(std::string());
  m_poSkeletonReader->close();
}

void playback_box::addDiskAnimations() {
  // Animations converted from FBX that lie on disk come after the archive's.
  for (const std::string& path : g_oConfig.getValues("FBX_CONVERTED_FILES")) {
    auto poNode = std::make_unique<pack_file_node>();
    poNode->m_strPackPath = path;
    poNode->m_strFileName = "[DISK]: " + getFileNameFromPath(path);
    poNode->m_strExtension = "anim";
    const u64 nSize = getFileSizeOnDisk(path);
    poNode->m_nSize = static_cast<u32>(std::min<u64>(nSize, 0xFFFFFFFFu));
    m_oJob.m_vecDisk.push_back(poNode.get());
    m_vecDiskNodes.push_back(std::move(poNode));
  }
}

void playback_box::startSearch(const std::string& strSkeletonId) {
  // Compatible: the header names the same skeleton. A search thread reads
  // the headers, so that the view draws and answers meanwhile; the list
  // fills as it finds them.
  _log_file::writeLine("seaching for compatible animations");
  m_oJob.m_strSkeletonId = strSkeletonId;
  m_nTested = 0;
  m_nToTest = static_cast<u32>(m_oJob.m_vecEntries.size() + m_oJob.m_vecDisk.size());
  if (m_nToTest == 0 || !m_hWnd) {
    // Nothing to read (or no window to tell): done at once.
    if (m_hWnd) {
      std::lock_guard<std::mutex> guard(m_oFoundLock);
      m_bSearchDone = true;
    } else {
      searchBody(nullptr, 0, 0);
    }
    takeFound(SIZE_MAX);
    return;
  }
  if (!m_oSearchThread.startMember<playback_box>("Find_Animations", this, &playback_box::searchBody)) {
    // No thread: read them here.
    searchBody(nullptr, 0, 0);
    takeFound(SIZE_MAX);
  }
}

void playback_box::searchBody(thread_class*, u32, u32) {
  pack_file* poPack = g_poPackFile;
  const HWND hNotify = m_hWnd;
  const std::string& strId = m_oJob.m_strSkeletonId;
  auto report = [&](bool bNow) {
    if (!hNotify) return;
    if ((bNow || m_nTested % kReportEvery == 0) && !m_bPosted.exchange(true))
      PostMessageA(hNotify, WM_PLAYER_FOUND, 0, 0);
  };
  std::ifstream in;
  const std::string* pOpenPack = nullptr;
  std::string strError;
  u8 head[kHeaderBytes];
  std::string name;
  for (u32 i : m_oJob.m_vecEntries) {
    if (m_bStopSearch) return;
    if (!poPack) break;
    const pack_entry_view e = poPack->getEntry(i);
    // One open file per archive: the entries of an archive come together.
    if (e.m_pPackPath != pOpenPack) {
      in.close();
      in.clear();
      openFileStream(in, *e.m_pPackPath);
      pOpenPack = e.m_pPackPath;
      if (!in.is_open()) {
        strError = *e.m_pPackPath;
        break;
      }
    }
    const u32 n = std::min(e.m_nSize, kHeaderBytes);
    in.clear();
    in.seekg(e.m_nOffset, std::ios::beg);
    const bool bRead = static_cast<bool>(in.read(reinterpret_cast<char*>(head), n));
    ++m_nTested;
    if (bRead && skeletonNameOf(head, n, name) && name == strId) {
      if (pack_file_node* poNode = poPack->getEntryNode(i)) {
        std::lock_guard<std::mutex> guard(m_oFoundLock);
        m_vecFound.push_back(poNode);
      }
      report(true);
    } else {
      report(false);
    }
  }
  in.close();
  // A disk entry that cannot be read is left out.
  if (strError.empty()) {
    for (pack_file_node* poNode : m_oJob.m_vecDisk) {
      if (m_bStopSearch) return;
      std::ifstream disk;
      openFileStream(disk, poNode->m_strPackPath);
      const u32 n = std::min(poNode->m_nSize, kHeaderBytes);
      ++m_nTested;
      if (disk.is_open() && disk.read(reinterpret_cast<char*>(head), n) && skeletonNameOf(head, n, name) && name == strId) {
        std::lock_guard<std::mutex> guard(m_oFoundLock);
        m_vecFound.push_back(poNode);
      }
    }
  }
  {
    std::lock_guard<std::mutex> guard(m_oFoundLock);
    m_strSearchError = strError;
    m_bSearchDone = true;
  }
  report(true);
}

void playback_box::takeFound(size_t nMost) {
  m_bPosted = false;
  if (m_hWnd) KillTimer(m_hWnd, kFillTimer);
  std::vector<pack_file_node*> vecFound;
  bool bDone = false;
  bool bMore = false;
  std::string strError;
  {
    std::lock_guard<std::mutex> guard(m_oFoundLock);
    if (m_vecFound.size() <= nMost) {
      vecFound.swap(m_vecFound);
    } else {
      vecFound.assign(m_vecFound.begin(), m_vecFound.begin() + static_cast<std::ptrdiff_t>(nMost));
      m_vecFound.erase(m_vecFound.begin(), m_vecFound.begin() + static_cast<std::ptrdiff_t>(nMost));
      bMore = true;
    }
    bDone = m_bSearchDone && !bMore;
    strError = m_strSearchError;
  }
  if (bMore && m_hWnd) SetTimer(m_hWnd, kFillTimer, 1, nullptr);
  for (pack_file_node* poNode : vecFound) {
    m_vecCompatible.push_back(poNode);
    if (matchesFilter(poNode)) appendItem(m_oAnimations, poNode->m_strFileName, poNode, true);
  }
  if (!bDone) {
    if (!vecFound.empty()) selectShownAnimation();
    return;
  }
  if (m_bSearchFinished) return;  // already finished
  m_oSearchThread.wait(INFINITE);
  {
    std::lock_guard<std::mutex> guard(m_oFoundLock);
    m_bSearchDone = false;
  }
  m_bSearchFinished = true;
  if (!strError.empty()) {
    m_oShownAnimation = shown_entry();
    showErrorMessage("Error reading .pack files. Are they being used by another program?", "Error!");
    selectStartupAnimation();
    return;
  }
  _log_file::writeLine("Number of animations found " + std::to_string(m_vecCompatible.size()));
  // The bind-pose entry ends the list; a filtered list goes without it,
  // whether the filter came before the list was full or after.
  if (!m_vecSkeletons.empty() && m_strFilter.empty())
    appendItem(m_oAnimations, PLAYER_BIND_POSE_ENTRY, m_vecSkeletons.front(), false);
  placeNextToD3DWindow();
  _log_file::writeLine("Skeletopn + Animation find+load SUCCESSFUL!");
  selectStartupAnimation();
  selectShownAnimation();
}

bool playback_box::waitSearch(DWORD nMilliseconds) { return m_oSearchThread.wait(nMilliseconds); }

void playback_box::filterAnimations(const std::string& strFilter) {
  resetList(m_oAnimations);
  m_strFilter = strFilter;
  for (pack_file_node* poNode : m_vecCompatible)
    if (matchesFilter(poNode)) appendItem(m_oAnimations, poNode->m_strFileName, poNode, true);
}

void playback_box::applySelection() {
  if (!m_poD3DWindow) return;
  m_bStartupPending = false;
  m_oShownAnimation = shown_entry();
  pack_file_node* poSkeleton = m_oSkeletons.getSelectedItem();
  pack_file_node* poAnimation = m_oAnimations.getSelectedItem();
  if (poSkeleton && poAnimation)
    m_poD3DWindow->loadSkeletonAndAnimation(std::string(), std::string(), poSkeleton, poAnimation);
  // The range ends at the last frame: the full count, since an animation may
  // have more frames than 16 bits hold; with no frame, 0xFFFF (the count
  // less one in 16 bits).
  const u32 nFrames = m_poD3DWindow->getAnimationFrameCount();
  HWND hBar = m_oProgress.getHWND();
  SendMessageA(hBar, PBM_SETRANGE32, 0, nFrames ? nFrames - 1 : 0xFFFF);
  SendMessageA(hBar, PBM_SETSTEP, 1, 0);
  SendMessageA(hBar, PBM_SETPOS, 4, 0);
}

void playback_box::selectStartup() {
  m_bStartupPending = false;
  // The first skeleton, found or not, then the first animation: its
  // selection reaches the player, which loads both. The animation list is
  // whole once the search has ended: its first entry is chosen then.
  m_oSkeletons.selectFirst();
  if (m_bSearchFinished) m_oAnimations.selectFirst();
  else m_bStartupPending = true;
}

void playback_box::selectStartupAnimation() {
  // Unless the user has picked one meanwhile. A fill since the start-up
  // (a re-read, a new definition) may have left no skeleton chosen: the
  // first one is, as at the start-up.
  if (!m_bStartupPending) return;
  m_bStartupPending = false;
  if (SendMessageA(m_oSkeletons.getHWND(), CB_GETCURSEL, 0, 0) == CB_ERR) m_oSkeletons.selectFirst();
  m_oAnimations.selectFirst();
}

void playback_box::placeNextToD3DWindow() {
  if (!m_poD3DWindow || !m_poD3DWindow->m_hWnd || !m_hWnd) return;
  RECT c{}, d{};
  GetClientRect(m_poD3DWindow->m_hWnd, &c);
  GetWindowRect(m_hWnd, &d);
  POINT p{0, 0};
  ClientToScreen(m_poD3DWindow->m_hWnd, &p);
  const int x = p.x + (c.right - c.left) / 2 - (d.right - d.left) / 2;
  const int y = p.y + (c.bottom - c.top) - (d.bottom - d.top);
  // Already there: nothing to do. Moving a window while the view draws can
  // stall Wine's X11 driver, so a fill that ends with the view drawing
  // moves the player only when the user has moved it.
  if (IsWindowVisible(m_hWnd) && d.left == x && d.top == y) return;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

LRESULT playback_box::onCommand(unsigned code, unsigned id, LPARAM lParam) {
  const HWND hSource = reinterpret_cast<HWND>(lParam);
  if (code == CBN_SELCHANGE && (id == IDC_PLAYER_ANIMATIONS || (hSource && hSource == m_oAnimations.getHWND()))) {
    applySelection();
    return 0;
  }
  if (code != BN_CLICKED || !m_poD3DWindow) return 0;
  switch (id) {
  case IDC_PLAYER_PLAY:
    m_poD3DWindow->playPause(&m_oPlay);
    break;
  case IDC_PLAYER_STEP_FORWARD:
    m_poD3DWindow->stepAnimation(true);
    break;
  case IDC_PLAYER_STEP_BACK:
    m_poD3DWindow->stepAnimation(false);
    break;
  default:
    break;
  }
  return 0;
}

void playback_box::onNotifyFrom(window* poSource, NMHDR* nm) {
  if (!nm || nm->code != static_cast<UINT>(CBEN_ENDEDITW)) return;
  if (nm->hwndFrom != m_oAnimations.getHWND() && nm->idFrom != IDC_PLAYER_ANIMATIONS) return;
  const NMCBEENDEDITW* e = reinterpret_cast<const NMCBEENDEDITW*>(nm);
  if (e->iWhy != CBENF_RETURN) return;
  // The filter is the text of the list's edit field (the notification's
  // copy of it, UTF-16, when there is no field).
  filterAnimations(m_poEdit && m_poEdit->getHWND()
                       ? m_poEdit->getTextString()
                       : wideToUtf8(std::wstring(e->szText, wcsnlen(e->szText, CBEMAXSTRLEN)).c_str()));
}

LRESULT playback_box::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The player is dragged by any point of its client area.
  switch (message) {
  case WM_LBUTTONDOWN:
    SetCapture(m_hWnd);
    m_ptDrag = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    m_bDragging = true;
    break;
  case WM_MOUSEMOVE:
    if (m_bDragging && GetCapture() == m_hWnd) {
      RECT r{};
      GetWindowRect(m_hWnd, &r);
      const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
      SetWindowPos(m_hWnd, nullptr, r.left + x - m_ptDrag.x, r.top + y - m_ptDrag.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    break;
  case WM_LBUTTONUP:
    if (m_bDragging) ReleaseCapture();
    m_bDragging = false;
    break;
  case WM_DESTROY:
    sm_hProgressBar = nullptr;
    break;
  case WM_PLAYER_FOUND:
    takeFound(kItemsPerTurn);
    break;
  case WM_TIMER:
    if (wParam == kFillTimer) takeFound(kItemsPerTurn);
    break;
  default:
    break;
  }
  return 0;
}

LRESULT playback_box::onKeyDown(unsigned key, unsigned flags) {
  // Space plays and pauses, as it does in the view.
  if (key == VK_SPACE) m_oPlay.click();
  return 0;
}
