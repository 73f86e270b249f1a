#pragma once
// Waiting on a thread that runs windows: while it waits, the messages other
// threads send to its windows are answered (a thread that sends to it, a
// drawing thread presenting to its window for one, would otherwise wait for
// it in turn). Posted messages, input and commands stay queued.
#include <functional>
#include <windows.h>

namespace message_wait {

// Waits until hObject is signalled (true) or nMilliseconds have passed
// (false; INFINITE waits for good). A null hObject only lets the time pass.
bool waitForObject(HANDLE hObject, DWORD nMilliseconds);

// Waits until done() answers true (true) or nMilliseconds have passed
// (false), asking it again at least every nPollMilliseconds and after each
// sent message answered.
bool waitUntil(const std::function<bool()>& done, DWORD nMilliseconds, DWORD nPollMilliseconds = 1);

}  // namespace message_wait
