#pragma once
// Named threads with cooperative stop, and the process-wide registry that maps
// each running thread's id to its object and the callable it runs.
//
// A thread is created suspended, entered in the registry under the registry
// lock, then resumed, so its body always finds its own entry. The stop flag
// is set under the process-wide named mutex "Test1" and read under "Test2",
// the mutex under which the running flag is read and set.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <windows.h>
#include "foundation/base.h"
#include "foundation/types.h"

class thread_class;

class thread_func_base {
public:
  virtual ~thread_func_base() = default;
  virtual void run() = 0;
};

// Binds an object and a member function (or a std::function) as a thread body.
template <typename T>
class thread_func : public thread_func_base {
public:
  using member_t = void (T::*)(thread_class*, u32, u32);
  thread_func(thread_class* poOwner, std::function<void()> fn) : m_poOwner(poOwner), m_fn(std::move(fn)) {}
  thread_func(thread_class* poOwner, T* poObject, member_t pfn) : m_poOwner(poOwner), m_pfnMember(pfn), m_poObject(poObject) {}

  void run() override {
    if (m_fn) m_fn();
    if (m_poObject && m_pfnMember) (m_poObject->*m_pfnMember)(m_poOwner, m_nArg1, m_nArg2);
  }

  u32 m_nArg1 = 0;
  u32 m_nArg2 = 0;
  thread_class* m_poOwner = nullptr;
  std::function<void()> m_fn;
  member_t m_pfnMember = nullptr;
  T* m_poObject = nullptr;
};

// A named, process-wide mutex held for the duration of one access.
class named_mutex_lock {
public:
  explicit named_mutex_lock(const char* name);
  ~named_mutex_lock();
  named_mutex_lock(const named_mutex_lock&) = delete;
  named_mutex_lock& operator=(const named_mutex_lock&) = delete;

private:
  HANDLE m_hMutex = nullptr;
  bool m_bOwned = false;
};

class runnable : public base {
public:
  virtual int run() { return 0; }
};

class thread_class : public runnable {
public:
  thread_class();
  explicit thread_class(HANDLE hThread);
  ~thread_class() override;
  thread_class(const thread_class&) = delete;
  thread_class& operator=(const thread_class&) = delete;

  // Runs f on a new thread. False when the previous run still goes or the
  // thread cannot be created.
  bool start(std::function<void()> f);

  // Runs object->member on a new thread named `name`; the second pair, when
  // both are given, is kept as the completion callable. False when the
  // previous run still goes or the thread cannot be created.
  template <typename T>
  bool startMember(cstr_ref name, T* poObject, typename thread_func<T>::member_t pfn, T* poObject2 = nullptr,
                   typename thread_func<T>::member_t pfn2 = nullptr) {
    // A run still going keeps its name.
    if (isRunning()) return false;
    m_strName = name;
    std::unique_ptr<thread_func_base> f(new thread_func<T>(this, poObject, pfn));
    std::unique_ptr<thread_func_base> fin;
    if (poObject2 && pfn2) fin.reset(new thread_func<T>(this, poObject2, pfn2));
    return launch(std::move(f), std::move(fin));
  }

  void requestStop();
  bool isStopRequested();
  bool isRunning();
  void setRunning(bool b);

  // Enters this thread's id in the registry (under "MAP_MODIFY"); the
  // registry owns the callables until the thread's body returns.
  void registerThread(thread_func_base* f, thread_func_base* finish);
  static DWORD WINAPI threadEntry(LPVOID);

  // Called on each thread the registry starts, on that thread: with true
  // before its body runs and with false once the body has returned. One for
  // the process, null for none: the 3D view watches the windows of the
  // program's threads through it.
  static std::atomic<void (*)(bool)> sm_pfnThreadHook;

  // The object of a registered thread, or null.
  static thread_class* findThread(u32 nThreadId);
  static thread_class* currentThread() { return findThread(GetCurrentThreadId()); }
  static size_t registeredCount();
  // Removes a thread's entry (used for threads the program did not start,
  // such as the user-interface thread).
  static void unregisterThread(u32 nThreadId);
  // Enters a thread that already runs (the user-interface thread).
  void registerExisting(u32 nThreadId);

  // Waits until the body has returned (true) or the timeout passed (false).
  bool wait(DWORD nMilliseconds = INFINITE);

  const std::string& getName() const { return m_strName; }
  u32 getThreadId() const { return m_nThreadId; }
  HANDLE getHandle() const { return m_hThread; }

  std::string m_strName;
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bStopRequested{false};
  HANDLE m_hThread = nullptr;
  u32 m_nThreadId = 0;

  // Guarded by "MAP_MODIFY"; they outlive every other object of the process.
  static std::map<unsigned, thread_class*>& sm_oThreads;
  static std::map<unsigned, thread_func_base*>& sm_oThreadFuncs;
  static std::map<unsigned, thread_func_base*>& sm_oFinishFuncs;

private:
  bool launch(std::unique_ptr<thread_func_base> f, std::unique_ptr<thread_func_base> finish);
  void closeHandle();
  bool m_bOwnsHandle = false;
};

// The user-interface thread, entered by WinMain.
extern thread_class* g_poMainThread;
