/*
 * Splits numbered parts across threads and waits for all of them, with the thread count sized from
 * the processors the system reports. Windows builds start threads through thread_class and other
 * builds through std::thread. A thread that fails to start leaves its part to the calling thread,
 * so every part runs exactly once.
 */
#include "fbx/fbx_workers.h"

#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "foundation/thread_class.h"

size_t fbxWorkerCount(size_t most) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const size_t n = info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
  // Example: 8 processors with most 4 give 4, 2 processors with most 6 give 2, and most 0 gives 1.
  return n < most ? n : (most ? most : 1);
}

void fbxRunInParallel(size_t parts, const std::function<void(size_t)>& work) {
  std::vector<std::unique_ptr<thread_class>> threads;
  std::vector<size_t> inline_parts;
  for (size_t p = 1; p < parts; ++p) {
    auto t = std::make_unique<thread_class>();
    t->m_strName = "FbxImport";
    // Capturing work by reference works here because every thread is waited for before the
    // function returns.
    if (t->start([&work, p] { work(p); })) threads.push_back(std::move(t));
    else inline_parts.push_back(p);
  }
  if (parts) work(0);
  for (size_t p : inline_parts) work(p);
  for (auto& t : threads) t->wait();
}
#else
#include <thread>

size_t fbxWorkerCount(size_t most) {
  const size_t n = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
  return n < most ? n : (most ? most : 1);
}

void fbxRunInParallel(size_t parts, const std::function<void(size_t)>& work) {
  std::vector<std::thread> threads;
  std::vector<size_t> inline_parts;
  for (size_t p = 1; p < parts; ++p) {
    try {
      threads.emplace_back([&work, p] { work(p); });
    } catch (...) {
      inline_parts.push_back(p);
    }
  }
  if (parts) work(0);
  for (size_t p : inline_parts) work(p);
  for (auto& t : threads) t.join();
}
#endif
