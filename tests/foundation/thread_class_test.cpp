#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>
#include "foundation/log_file.h"
#include "foundation/thread_class.h"
#include "tests/support/test_util.h"

namespace {
// Threads start and stop at once on a quiet machine; the limit of a wait is
// for a machine busy with other work.
constexpr DWORD kGenerousMs = 120000;

bool waitFor(const std::function<bool()>& cond, DWORD ms = kGenerousMs) {
  const DWORD start = GetTickCount();
  while (!cond()) {
    if (GetTickCount() - start > ms) return cond();
    Sleep(1);
  }
  return true;
}

struct worker {
  std::atomic<int> nUnits{0};
  std::atomic<unsigned> nSeenId{0};
  thread_class* poSeen = nullptr;
  void loop(thread_class* poOwner, u32, u32) {
    poSeen = thread_class::currentThread();
    nSeenId = GetCurrentThreadId();
    while (!poOwner->isStopRequested()) {
      ++nUnits;
      Sleep(1);
    }
  }
  void finish(thread_class*, u32, u32) {}
};
}  // namespace

TEST(ThreadClass, ThreadFindsItsOwnObjectById) {
  thread_class t;
  worker w;
  ASSERT_TRUE(t.startMember("Search", &w, &worker::loop));
  ASSERT_TRUE(waitFor([&] { return w.nUnits > 0; }));
  EXPECT_EQ(w.poSeen, &t);
  EXPECT_EQ(w.nSeenId.load(), t.getThreadId());
  EXPECT_EQ(thread_class::findThread(t.getThreadId()), &t);
  EXPECT_EQ(t.getName(), "Search");
  EXPECT_TRUE(t.isRunning());
  // A second start while the first run goes is refused and keeps the name.
  EXPECT_FALSE(t.startMember("Load", &w, &worker::loop));
  EXPECT_EQ(t.getName(), "Search");
  EXPECT_EQ(thread_class::findThread(t.getThreadId()), &t);

  t.requestStop();
  EXPECT_TRUE(t.isStopRequested());
  ASSERT_TRUE(waitFor([&] { return !t.isRunning(); }));
  EXPECT_EQ(thread_class::findThread(t.getThreadId()), nullptr);
  EXPECT_TRUE(t.isStopRequested());  // stays set until the next start
}

TEST(ThreadClass, StartRefusesWhileRunningAndClearsStopOnRestart) {
  thread_class t;
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  ASSERT_TRUE(t.start([&] { ++runs; while (!release) Sleep(1); }));
  EXPECT_FALSE(t.start([&] { ++runs; }));
  t.requestStop();
  release = true;
  ASSERT_TRUE(waitFor([&] { return !t.isRunning(); }));
  ASSERT_TRUE(t.start([&] { ++runs; }));
  EXPECT_FALSE(t.isStopRequested());
  ASSERT_TRUE(waitFor([&] { return !t.isRunning(); }));
  EXPECT_EQ(runs, 2);
}

TEST(ThreadClass, CompletionCallableOnlyWithBothParts) {
  thread_class t;
  worker w;
  t.requestStop();  // startMember clears it
  ASSERT_TRUE(t.startMember<worker>("Load", &w, &worker::loop, &w, nullptr));
  ASSERT_TRUE(waitFor([&] { return w.nUnits > 0; }));
  EXPECT_EQ(thread_class::sm_oFinishFuncs.count(t.getThreadId()), 0u);
  t.requestStop();
  ASSERT_TRUE(waitFor([&] { return !t.isRunning(); }));

  ASSERT_TRUE(t.startMember<worker>("Load", &w, &worker::loop, &w, &worker::finish));
  ASSERT_TRUE(waitFor([&] { return w.nUnits > 1; }));
  EXPECT_EQ(thread_class::sm_oFinishFuncs.count(t.getThreadId()), 1u);
  t.requestStop();
  ASSERT_TRUE(waitFor([&] { return !t.isRunning(); }));
  EXPECT_EQ(thread_class::sm_oFinishFuncs.count(t.getThreadId()), 0u);
}

TEST(ThreadClass, EntryWithoutCallableTouchesNothing) {
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, &thread_class::threadEntry, nullptr, 0, &id);
  ASSERT_NE(h, nullptr);
  WaitForSingleObject(h, INFINITE);
  DWORD code = 99;
  GetExitCodeThread(h, &code);
  CloseHandle(h);
  EXPECT_EQ(code, 0u);
}

TEST(ThreadClass, ManyThreadsStartAndStopWithoutRaces) {
  const int kThreads = 16;
  std::vector<std::unique_ptr<thread_class>> threads;
  std::vector<worker> workers(kThreads);
  size_t before = thread_class::registeredCount();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back(new thread_class());
    ASSERT_TRUE(threads.back()->startMember("W" + std::to_string(i), &workers[i], &worker::loop));
  }
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(waitFor([&] { return workers[i].nUnits > 0; }));
    EXPECT_EQ(workers[i].poSeen, threads[i].get());
    EXPECT_EQ(thread_class::findThread(threads[i]->getThreadId()), threads[i].get());
  }
  for (auto& t : threads) t->requestStop();
  for (auto& t : threads) ASSERT_TRUE(t->wait(kGenerousMs));
  for (auto& t : threads) EXPECT_FALSE(t->isRunning());
  EXPECT_EQ(thread_class::registeredCount(), before);
}

TEST(ThreadClass, RegisteredMainThread) {
  thread_class main(GetCurrentThread());
  main.registerExisting(GetCurrentThreadId());
  EXPECT_EQ(thread_class::currentThread(), &main);
  thread_class::unregisterThread(GetCurrentThreadId());
  EXPECT_EQ(thread_class::currentThread(), nullptr);
}

TEST(ThreadClass, StartOnObjectOfAnExistingThread) {
  // An object made from GetCurrentThread holds a pseudo-handle that never
  // signals; starting a run from it must not wait on that handle.
  std::atomic<bool> bStarted{false}, bRan{false};
  std::thread caller([&] {
    thread_class t(GetCurrentThread());
    bStarted = t.start([&] { bRan = true; });
    t.wait(kGenerousMs);
  });
  bool bReturned = waitFor([&] { return bRan.load(); });
  if (!bReturned) {
    caller.detach();
    FAIL() << "start blocked on the handle given at construction";
  }
  caller.join();
  EXPECT_TRUE(bStarted);
}

namespace {
// The value a new handle gets: the handle table hands out its lowest free
// slot, so handles left open by earlier work push this value up.
uintptr_t nextHandleValue() {
  HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(h);
  return reinterpret_cast<uintptr_t>(h);
}
}  // namespace

TEST(ThreadClass, RunsLeaveNoHandlesBehind) {
  const uintptr_t nBefore = nextHandleValue();
  thread_class reused;
  worker w;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(reused.start([] {}));
    ASSERT_TRUE(reused.wait(kGenerousMs));
    reused.requestStop();
    reused.isStopRequested();
  }
  for (int i = 0; i < 100; ++i) {
    thread_class t;
    ASSERT_TRUE(t.startMember("Export", &w, &worker::loop));
    t.requestStop();
    ASSERT_TRUE(t.wait(kGenerousMs));
  }
  const uintptr_t nAfter = nextHandleValue();
  // Handle values step by 4. A few may stay for good (one per named mutex);
  // one per run may not.
  EXPECT_LT(nAfter, nBefore + 20 * 4) << std::hex << nBefore << " before, " << nAfter << " after";
}

namespace {
// Lives until the process ends, as the program's own thread objects do (they
// sit inside the application object): its destructor runs after main
// returns, when objects made during the run are already gone.
thread_class g_oUntilExit;
}  // namespace

TEST(ThreadClass, ObjectThatLivesUntilExit) {
  std::atomic<bool> bRan{false};
  ASSERT_TRUE(g_oUntilExit.start([&] { bRan = true; }));
  ASSERT_TRUE(g_oUntilExit.wait(kGenerousMs));
  EXPECT_TRUE(bRan);
  // Its destructor at exit takes the registry lock and walks the registry;
  // the test program must still end with code 0.
}

TEST(ThreadClass, DestructorWaitsForABodyThatIsSlowToStop) {
  // The body notices the stop request only after 6 s, longer than any grace
  // period, and then still uses its object: the object must outlive it.
  std::atomic<bool> bDone{false};
  std::atomic<bool> bSawStop{false};
  auto* poThread = new thread_class;
  ASSERT_TRUE(poThread->start([&] {
    Sleep(6000);
    thread_class* poSelf = thread_class::currentThread();
    bSawStop = poSelf == poThread && poSelf->isStopRequested();
    bDone = true;
  }));
  ASSERT_TRUE(waitFor([&] { return poThread->isRunning(); }));
  // The wait is no event of the log.
  vtest::temp_dir dir("threadlog");
  g_oLog.setPath(dir / "log.txt");
  delete poThread;
  g_oLog.setPath("");
  EXPECT_TRUE(bDone);
  EXPECT_TRUE(bSawStop);
  EXPECT_FALSE(vtest::fileExists(dir / "log.txt"));
}

// The stop flag is set under "Test1" and read under "Test2", the mutex of the
// running flag: while another thread holds "Test2" a stop request goes
// through and a reader of the flag waits.
TEST(ThreadClass, StopFlagIsSetUnderTest1AndReadUnderTest2) {
  thread_class t;
  HANDLE hHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    HANDLE hMutex = CreateMutexA(nullptr, FALSE, "Test2");
    WaitForSingleObject(hMutex, INFINITE);
    SetEvent(hHeld);
    WaitForSingleObject(hRelease, INFINITE);
    ReleaseMutex(hMutex);
    CloseHandle(hMutex);
  });
  WaitForSingleObject(hHeld, INFINITE);
  auto stop = std::async(std::launch::async, [&] { t.requestStop(); });
  EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(kGenerousMs)), std::future_status::ready);
  auto read = std::async(std::launch::async, [&] { return t.isStopRequested(); });
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  SetEvent(hRelease);
  holder.join();
  EXPECT_TRUE(read.get());
  CloseHandle(hHeld);
  CloseHandle(hRelease);
}
