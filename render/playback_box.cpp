#include "render/playback_box.h"
#include <commctrl.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include "formats/anim_file.h"
#include "formats/rmv2_file.h"
#include "foundation/config_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/message_box.h"
#include "pack/pack_file.h"
#include "render/d3d_window.h"
#include "resources/resource.h"

const char* const PLAYER_BIND_POSE_ENTRY = "[-- Bind/A-Pose --]";

playback_box* g_poPlaybackBox = nullptr;
std::atomic<HWND> playback_box::sm_hProgressBar{nullptr};

namespace {

void logError(const std::string& text) { setLastError(text); }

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
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f.is_open()) return 0;
  const std::streamoff n = f.tellg();
  return n > 0 ? static_cast<u64>(n) : 0;
}

playback_box::playback_box()
    : m_poSkeletonReader(std::make_unique<anim_file>()),
      m_oSkeletons(dialog_item(this, IDC_PLAYER_SKELETONS)),
      m_oAnimations(dialog_item(this, IDC_PLAYER_ANIMATIONS)),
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

std::string playback_box::getSkeletonId() {
  return m_poD3DWindow ? m_poD3DWindow->getSkeletonId() : std::string();
}

void playback_box::forgetArchiveEntries() {
  if (m_hWnd) {
    SendMessageA(m_oSkeletons.getHWND(), CB_RESETCONTENT, 0, 0);
    SendMessageA(m_oAnimations.getHWND(), CB_RESETCONTENT, 0, 0);
  }
  m_vecCompatible.clear();
}

void playback_box::refillFromArchives() {
  if (m_hWnd) fillLists();
}

bool playback_box::fillLists() {
  SendMessageA(m_oSkeletons.getHWND(), CB_RESETCONTENT, 0, 0);
  SendMessageA(m_oAnimations.getHWND(), CB_RESETCONTENT, 0, 0);
  m_vecCompatible.clear();
  // The search needs the view (its model or variant names the skeleton).
  if (!m_poD3DWindow) {
    logError("playback_box::onDialogInit(LPARAM): m_poD3DWindow == nullptr");
    return false;
  }
  const std::string strSkeletonId = getSkeletonId();
  if (strSkeletonId.empty()) logError("playback_box::onDialogInit(LPARAM): strSkeletonId ==  ");

  // Skeleton files: archive entries ending in skeletons\<id>.anim.
  pack_file* poPack = g_poPackFile;
  std::vector<pack_file_node*> vecSkeletons;
  std::vector<pack_file_node*> vecCandidates;
  const std::string strKey = "skeletons\\" + strSkeletonId + ".anim";
  _log_file::writeLine("Searching fpr skeletons...");
  if (poPack && !strSkeletonId.empty()) {
    const u32 n = poPack->getEntryCount();
    for (u32 i = 0; i < n; ++i) {
      const char* p = poPack->getEntryPath(i);
      const size_t len = std::strlen(p);
      const bool bSkeleton = endsWith(p, len, strKey);
      const bool bAnim = endsWith(p, len, ".anim");
      if (!bSkeleton && !bAnim) continue;
      pack_file_node* poNode = poPack->getEntryNode(i);
      if (!poNode) continue;
      if (bSkeleton) vecSkeletons.push_back(poNode);
      if (poNode->m_strExtension == "anim") vecCandidates.push_back(poNode);
    }
  }
  // Items go in at the top: add in reverse so the list reads in the order found.
  for (auto it = vecSkeletons.rbegin(); it != vecSkeletons.rend(); ++it)
    m_oSkeletons.addItem((*it)->m_strFileName.c_str(), *it);
  if (!vecSkeletons.empty()) {
    if (m_poSkeletonReader->openPackNode(*vecSkeletons.front())) {
      if (!m_poSkeletonReader->loadSkeleton(std::string())) _log_file::writeLine(g_strLastError);
    }
    m_poSkeletonReader->close();
  }
  _log_file::writeLine("Number of skeletons added to combobox: " +
                       std::to_string(SendMessageA(m_oSkeletons.getHWND(), CB_GETCOUNT, 0, 0)));

  // Animations converted from FBX that lie on disk come after the archive's.
  m_vecDiskNodes.clear();
  if (!strSkeletonId.empty()) {
    for (const std::string& path : g_oConfig.getValues("FBX_CONVERTED_FILES")) {
      auto poNode = std::make_unique<pack_file_node>();
      poNode->m_strPackPath = path;
      poNode->m_strFileName = "[DISK]: " + getFileNameFromPath(path);
      poNode->m_strExtension = "anim";
      const u64 nSize = getFileSizeOnDisk(path);
      poNode->m_nSize = static_cast<u32>(std::min<u64>(nSize, 0xFFFFFFFFu));
      vecCandidates.push_back(poNode.get());
      m_vecDiskNodes.push_back(std::move(poNode));
    }
  }

  // Compatible: the header names the same skeleton.
  _log_file::writeLine("seaching for compatible animations");
  auto poTest = std::make_unique<anim_file>();
  bool bOk = true;
  for (pack_file_node* poNode : vecCandidates) {
    if (!poTest->openPackNode(*poNode)) {
      poTest->close();
      if (poNode->m_strInternalPath.empty()) continue;  // a disk entry that is gone
      showErrorMessage("Error reading .pack files. Are they being used by another program?", "Error!");
      bOk = false;
      break;
    }
    if (poTest->readSkeletonName() && poTest->m_strId == strSkeletonId) m_vecCompatible.push_back(poNode);
    poTest->close();
  }
  _log_file::writeLine("Number of animations found " + std::to_string(m_vecCompatible.size()));
  if (!bOk) {
    for (auto it = m_vecCompatible.rbegin(); it != m_vecCompatible.rend(); ++it)
      m_oAnimations.addItem((*it)->m_strFileName.c_str(), *it);
    return false;
  }
  // The bind-pose entry ends the list; items go in at the top, so it goes first.
  if (!vecSkeletons.empty()) m_oAnimations.addItem(PLAYER_BIND_POSE_ENTRY, vecSkeletons.front());
  for (auto it = m_vecCompatible.rbegin(); it != m_vecCompatible.rend(); ++it)
    m_oAnimations.addItem((*it)->m_strFileName.c_str(), *it);
  placeNextToD3DWindow();
  _log_file::writeLine("Skeletopn + Animation find+load SUCCESSFUL!");
  return true;
}

void playback_box::filterAnimations(const std::string& strFilter) {
  SendMessageA(m_oAnimations.getHWND(), CB_RESETCONTENT, 0, 0);
  m_strFilter = strFilter;
  const std::vector<std::string> words = splitWords(toLower(strFilter));
  std::vector<pack_file_node*> shown;
  for (pack_file_node* poNode : m_vecCompatible) {
    const std::string name = toLower(poNode->m_strFileName);
    bool bAll = true;
    for (const std::string& w : words) bAll = bAll && name.find(w) != std::string::npos;
    if (bAll) shown.push_back(poNode);
  }
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) m_oAnimations.addItem((*it)->m_strFileName.c_str(), *it);
}

void playback_box::applySelection() {
  if (!m_poD3DWindow) return;
  pack_file_node* poSkeleton = m_oSkeletons.getSelectedItem();
  pack_file_node* poAnimation = m_oAnimations.getSelectedItem();
  if (poSkeleton && poAnimation)
    m_poD3DWindow->loadSkeletonAndAnimation(std::string(), std::string(), poSkeleton, poAnimation);
  const u32 nFrames = m_poD3DWindow->getAnimationFrameCount();
  HWND hBar = m_oProgress.getHWND();
  SendMessageA(hBar, PBM_SETRANGE32, 0, nFrames ? nFrames - 1 : 0);
  SendMessageA(hBar, PBM_SETSTEP, 1, 0);
  SendMessageA(hBar, PBM_SETPOS, 0, 0);
}

void playback_box::selectStartup() {
  if (SendMessageA(m_oSkeletons.getHWND(), CB_SETCURSEL, 0, 0) == CB_ERR) return;
  if (SendMessageA(m_oAnimations.getHWND(), CB_SETCURSEL, 0, 0) == CB_ERR) return;
  applySelection();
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
  if (!nm || nm->code != static_cast<UINT>(CBEN_ENDEDITA)) return;
  if (nm->hwndFrom != m_oAnimations.getHWND() && nm->idFrom != IDC_PLAYER_ANIMATIONS) return;
  const NMCBEENDEDITA* e = reinterpret_cast<const NMCBEENDEDITA*>(nm);
  if (e->iWhy != CBENF_RETURN) return;
  filterAnimations(std::string(e->szText, strnlen(e->szText, sizeof(e->szText))));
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

bool playback_box::wantsKeyMessage(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_CHAR && msg.message != WM_KEYUP) return false;
  if (msg.wParam != VK_RETURN) return false;
  HWND hEdit = reinterpret_cast<HWND>(SendMessageA(m_oAnimations.getHWND(), CBEM_GETEDITCONTROL, 0, 0));
  return hEdit && msg.hwnd == hEdit;
}
