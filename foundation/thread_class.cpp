#include "foundation/thread_class.h"
#include <mutex>

// Never destroyed: thread objects that live inside other globals are
// destroyed after main returns, in an order no file controls, and their
// destructors still look the registry up.
std::map<unsigned, thread_class*>& thread_class::sm_oThreads = *new std::map<unsigned, thread_class*>();
std::map<unsigned, thread_func_base*>& thread_class::sm_oThreadFuncs = *new std::map<unsigned, thread_func_base*>();
std::map<unsigned, thread_func_base*>& thread_class::sm_oFinishFuncs = *new std::map<unsigned, thread_func_base*>();
std::atomic<void (*)(bool)> thread_class::sm_pfnThreadHook{nullptr};
thread_class* g_poMainThread = nullptr;

namespace {
const char* const kStopSetMutex = "Test1";  // setting the stop flag
const char* const kReadMutex = "Test2";     // reading the stop flag; reading and setting the running flag
const char* const kRegistryMutex = "MAP_MODIFY";

// One handle per mutex name for the whole process: no handle per call. The
// table is never destroyed, for the same reason as the registry.
HANDLE namedMutexHandle(const char* name) {
  static std::mutex s_oLock;
  static auto* s_poHandles = new std::map<std::string, HANDLE>();
  std::lock_guard<std::mutex> lock(s_oLock);
  auto it = s_poHandles->find(name);
  if (it != s_poHandles->end()) return it->second;
  HANDLE h = CreateMutexA(nullptr, FALSE, name);
  (*s_poHandles)[name] = h;
  return h;
}
}  // namespace

named_mutex_lock::named_mutex_lock(const char* name) : m_hMutex(namedMutexHandle(name)) {
  if (m_hMutex) {
    DWORD r = WaitForSingleObject(m_hMutex, INFINITE);
    m_bOwned = (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED);
  }
}

named_mutex_lock::~named_mutex_lock() {
  if (m_bOwned) ReleaseMutex(m_hMutex);
}

thread_class::thread_class() : m_nThreadId(GetCurrentThreadId()) {}

thread_class::thread_class(HANDLE hThread) : m_hThread(hThread), m_nThreadId(0) {}

thread_class::~thread_class() {
  // The running body still uses its object (its stop flag, its name): ask it
  // to stop and wait until it has returned, however long that takes; it is
  // never left running on freed memory.
  if (m_bOwnsHandle && m_hThread && GetCurrentThreadId() != m_nThreadId) {
    requestStop();
    WaitForSingleObject(m_hThread, INFINITE);
  }
  {
    named_mutex_lock lock(kRegistryMutex);
    for (auto it = sm_oThreads.begin(); it != sm_oThreads.end();) {
      if (it->second == this) it = sm_oThreads.erase(it);
      else ++it;
    }
  }
  closeHandle();
}

void thread_class::closeHandle() {
  if (m_bOwnsHandle && m_hThread) CloseHandle(m_hThread);
  if (m_bOwnsHandle) m_hThread = nullptr;
  m_bOwnsHandle = false;
}

bool thread_class::start(std::function<void()> f) {
  std::unique_ptr<thread_func_base> fn(new thread_func<thread_class>(this, std::move(f)));
  return launch(std::move(fn), nullptr);
}

bool thread_class::launch(std::unique_ptr<thread_func_base> f, std::unique_ptr<thread_func_base> finish) {
  if (isRunning()) return false;
  {
    named_mutex_lock lock(kStopSetMutex);
    m_bStopRequested = false;
  }
  // The previous run's handle is done with: the body has returned. Only a
  // handle of our own is waited on: a handle given at construction may be
  // the pseudo-handle of the calling thread, which never signals.
  if (m_bOwnsHandle && m_hThread) WaitForSingleObject(m_hThread, INFINITE);
  closeHandle();

  DWORD nId = 0;
  HANDLE h = CreateThread(nullptr, 0xFFFFF, &thread_class::threadEntry, nullptr, CREATE_SUSPENDED, &nId);
  if (!h) return false;
  m_hThread = h;
  m_bOwnsHandle = true;
  m_nThreadId = nId;
  // Running from here on, so a second start cannot slip in before the body runs.
  setRunning(true);
  registerThread(f.release(), finish.release());
  if (ResumeThread(h) == static_cast<DWORD>(-1)) {
    // Never ran: take the entries back.
    TerminateThread(h, 0);
    named_mutex_lock lock(kRegistryMutex);
    delete sm_oThreadFuncs[nId];
    sm_oThreadFuncs.erase(nId);
    auto fin = sm_oFinishFuncs.find(nId);
    if (fin != sm_oFinishFuncs.end()) {
      delete fin->second;
      sm_oFinishFuncs.erase(fin);
    }
    sm_oThreads.erase(nId);
    setRunning(false);
    return false;
  }
  return true;
}

void thread_class::registerThread(thread_func_base* f, thread_func_base* finish) {
  named_mutex_lock lock(kRegistryMutex);
  sm_oThreadFuncs[m_nThreadId] = f;
  sm_oThreads[m_nThreadId] = this;
  if (finish) sm_oFinishFuncs[m_nThreadId] = finish;
}

void thread_class::registerExisting(u32 nThreadId) {
  named_mutex_lock lock(kRegistryMutex);
  m_nThreadId = nThreadId;
  sm_oThreads[nThreadId] = this;
}

void thread_class::unregisterThread(u32 nThreadId) {
  named_mutex_lock lock(kRegistryMutex);
  sm_oThreads.erase(nThreadId);
}

DWORD WINAPI thread_class::threadEntry(LPVOID) {
  const unsigned nId = GetCurrentThreadId();
  thread_func_base* poFunc = nullptr;
  // The object is looked up under the registry lock; it lives until this
  // procedure has returned, since its destructor waits for the thread.
  {
    named_mutex_lock lock(kRegistryMutex);
    auto f = sm_oThreadFuncs.find(nId);
    if (f != sm_oThreadFuncs.end()) poFunc = f->second;
    if (!poFunc) return 0;
    auto t = sm_oThreads.find(nId);
    if (t != sm_oThreads.end() && t->second) t->second->setRunning(true);
  }
  if (auto pfnHook = sm_pfnThreadHook.load()) pfnHook(true);
  poFunc->run();
  if (auto pfnHook = sm_pfnThreadHook.load()) pfnHook(false);
  thread_func_base* poFinish = nullptr;
  {
    named_mutex_lock lock(kRegistryMutex);
    sm_oThreadFuncs.erase(nId);
    auto fin = sm_oFinishFuncs.find(nId);
    if (fin != sm_oFinishFuncs.end()) {
      poFinish = fin->second;
      sm_oFinishFuncs.erase(fin);
    }
    auto t = sm_oThreads.find(nId);
    if (t != sm_oThreads.end()) {
      if (t->second) t->second->setRunning(false);
      sm_oThreads.erase(t);
    }
  }
  delete poFunc;
  delete poFinish;
  return 1;
}

void thread_class::requestStop() {
  named_mutex_lock lock(kStopSetMutex);
  m_bStopRequested = true;
}

bool thread_class::isStopRequested() {
  named_mutex_lock lock(kReadMutex);
  return m_bStopRequested;
}

bool thread_class::isRunning() {
  named_mutex_lock lock(kReadMutex);
  return m_bRunning;
}

void thread_class::setRunning(bool b) {
  named_mutex_lock lock(kReadMutex);
  m_bRunning = b;
}

bool thread_class::wait(DWORD nMilliseconds) {
  if (!m_hThread || !m_bOwnsHandle) return !isRunning();
  return WaitForSingleObject(m_hThread, nMilliseconds) == WAIT_OBJECT_0;
}

thread_class* thread_class::findThread(u32 nThreadId) {
  named_mutex_lock lock(kRegistryMutex);
  auto it = sm_oThreads.find(nThreadId);
  return it == sm_oThreads.end() ? nullptr : it->second;
}

size_t thread_class::registeredCount() {
  named_mutex_lock lock(kRegistryMutex);
  return sm_oThreads.size();
}
