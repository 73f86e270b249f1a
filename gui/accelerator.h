#pragma once
// The run-time accelerator table of the main window: entries, the table built
// from them, and callbacks of command ids of its own.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>
#include <windows.h>
#include "foundation/base.h"
#include "foundation/types.h"

class accelerator : public base {
public:
  accelerator() = default;
  ~accelerator() override;
  accelerator(const accelerator&) = delete;
  accelerator& operator=(const accelerator&) = delete;

  // Adds {fVirt | FVIRTKEY, upper-cased key, cmd} and rebuilds the table.
  // False for a duplicate (flags and key) or when the table cannot be made.
  bool add(BYTE fVirt, WORD key, WORD cmd);
  // The same with a command id of its own (counting down from 65535) whose
  // callback runs in place of any handler. A duplicate drops the callback.
  void addCallback(BYTE fVirt, WORD key, std::function<void()> callback);
  static std::string toText(const ACCEL& accel);

  HACCEL m_hAccel = nullptr;
  std::vector<ACCEL> m_vecEntries;
  std::unordered_map<unsigned short, std::function<void()>> m_oCallbacks;
  static u16 sm_nNextCommandId;

private:
  bool isDuplicate(BYTE fVirt, WORD key) const;
  bool rebuild();
};

extern accelerator g_oAccelerator;
