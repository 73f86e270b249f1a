/*
 * Builds search-cache files for one data folder: three jobs each search the folder's archives for
 * one extension, step their own progress bar once per archive and write the entries found to a
 * cache file. A fourth thread, the watcher, waits for the three and then posts IDCANCEL so the
 * dialog ends. onDialogInit takes the folder and starts the jobs, with the watcher last. stopJobs,
 * called from the destructor, requests every stop before joining any thread, and a stopped job
 * writes no cache file.
 */
#include "app/cache_dialog.h"

#include <windows.h>
#include <commctrl.h>
#include "pack/pack_cache.h"
#include "resources/tools_ids.h"

cache_dialog::cache_dialog()
    : m_oModelBar(dialog_item(this, IDC_CACHE_MODELS)), m_oAnimBar(dialog_item(this, IDC_CACHE_ANIMS)),
      m_oTextureBar(dialog_item(this, IDC_CACHE_TEXTURES)) {
  // The watcher's IDCANCEL ends the dialog.
  m_bEndOnOkCancel = true;
}

cache_dialog::~cache_dialog() { stopJobs(); }

// Every stop is requested before the first wait, so the four threads wind down together. The jobs
// are joined before the watcher, whose own wait is on those jobs; seeing its stop flag, the
// watcher then returns without posting IDCANCEL.
void cache_dialog::stopJobs() {
  for (thread_class* t : {&m_oWatcher, &m_oTextureJob, &m_oModelJob, &m_oAnimJob}) t->requestStop();
  for (thread_class* t : {&m_oTextureJob, &m_oModelJob, &m_oAnimJob, &m_oWatcher}) t->wait();
}

bool cache_dialog::onDialogInit(LPARAM param) {
  // A zero param leaves m_strFolder as it was.
  if (param) m_strFolder = *reinterpret_cast<const std::string*>(param);
  for (progress_bar* bar : {&m_oModelBar, &m_oTextureBar}) {
    SendMessageA(bar->getHWND(), PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
    SendMessageA(bar->getHWND(), PBM_SETSTEP, 1, 0);
  }
  m_oTextureJob.startMember<cache_dialog>("Cache_DDS", this, &cache_dialog::buildDdsCache);
  m_oModelJob.startMember<cache_dialog>("Cache_RMV2", this, &cache_dialog::buildRigidModelCache);
  m_oAnimJob.startMember<cache_dialog>("Cache_ANIM", this, &cache_dialog::buildAnimCache);
  // The watcher starts last, so that it finds every job started.
  m_oWatcher.startMember<cache_dialog>("Cache_Wait", this, &cache_dialog::waitForJobs);
  return false;
}

void cache_dialog::buildCache(thread_class* poThread, pack_file& oSearch, progress_bar& oBar, const char* extension) {
  oSearch.startSearch({m_strFolder}, extension, true, {}, false, "", "");
  const size_t nArchives = oSearch.m_vecPackFiles.size();
  // The range runs from 0 to the archive count minus one, taken after startSearch has listed the
  // archives, and the bar steps once for each archive searched.
  SendMessageA(oBar.getHWND(), PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(nArchives - 1)));
  SendMessageA(oBar.getHWND(), PBM_SETSTEP, 1, 0);
  while (!poThread->isStopRequested() && oSearch.searchNextPack()) SendMessageA(oBar.getHWND(), PBM_STEPIT, 0, 0);
  // A stopped job returns here, so a search cut short never becomes a cache file.
  if (poThread->isStopRequested()) return;
  pack_cache oCache;
  oCache.writeCacheFile(oSearch.m_vecNodes, m_strCacheFolder);
}

void cache_dialog::buildDdsCache(thread_class* t, u32, u32) { buildCache(t, m_oTextureSearch, m_oTextureBar, "dds"); }
void cache_dialog::buildRigidModelCache(thread_class* t, u32, u32) {
  buildCache(t, m_oModelSearch, m_oModelBar, "rigid_model_v2");
}
void cache_dialog::buildAnimCache(thread_class* t, u32, u32) { buildCache(t, m_oAnimSearch, m_oAnimBar, "anim"); }

void cache_dialog::waitForJobs(thread_class* poThread, u32, u32) {
  for (thread_class* t : {&m_oTextureJob, &m_oModelJob, &m_oAnimJob}) t->wait();
  // The stop check keeps a dialog that is being destroyed from being sent IDCANCEL after stopJobs
  // has already joined the jobs.
  if (poThread->isStopRequested()) return;
  // Posted: the dialog's thread may itself be waiting for this one.
  PostMessageA(m_hWnd, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(m_hWnd));
}
