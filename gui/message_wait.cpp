#include "gui/message_wait.h"

namespace message_wait {

namespace {

// Answers the messages already sent to this thread: MsgWaitForMultipleObjects
// wakes only for ones that arrive after the thread last looked.
void answerSent() {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

DWORD remaining(DWORD nStart, DWORD nMilliseconds) {
  if (nMilliseconds == INFINITE) return INFINITE;
  const DWORD nSpent = GetTickCount() - nStart;
  return nSpent >= nMilliseconds ? 0 : nMilliseconds - nSpent;
}

}  // namespace

bool waitForObject(HANDLE hObject, DWORD nMilliseconds) {
  const DWORD nStart = GetTickCount();
  for (;;) {
    answerSent();
    const DWORD nLeft = remaining(nStart, nMilliseconds);
    const DWORD nResult = MsgWaitForMultipleObjectsEx(hObject ? 1 : 0, hObject ? &hObject : nullptr, nLeft,
                                                      QS_SENDMESSAGE, 0);
    if (hObject && nResult == WAIT_OBJECT_0) return true;
    // The time is up however it woke: a message sent after the end does not
    // make the wait longer, nor do messages that never stop coming.
    if (nResult == WAIT_FAILED || remaining(nStart, nMilliseconds) == 0) {
      // Seen signalled at the last moment counts.
      return hObject && WaitForSingleObject(hObject, 0) == WAIT_OBJECT_0;
    }
  }
}

bool waitUntil(const std::function<bool()>& done, DWORD nMilliseconds, DWORD nPollMilliseconds) {
  const DWORD nStart = GetTickCount();
  for (;;) {
    answerSent();
    if (done()) return true;
    const DWORD nLeft = remaining(nStart, nMilliseconds);
    if (nLeft == 0) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, nLeft < nPollMilliseconds ? nLeft : nPollMilliseconds, QS_SENDMESSAGE, 0);
  }
}

}  // namespace message_wait
