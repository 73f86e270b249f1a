/*
 * Entries are kept in m_vecEntries in their stored form, with FVIRTKEY set and the key
 * upper-cased, so isDuplicate compares like with like. Each add rebuilds the whole table from the
 * vector after destroying the previous table.
 */
#include "gui/accelerator.h"
#include <cctype>

u16 accelerator::sm_nNextCommandId = 65535;
accelerator g_oAccelerator;

// Only values below 256 pass through toupper, so 'a' (97) and 'A' count as the same key.
static WORD upperKey(WORD key) { return key < 256 ? static_cast<WORD>(toupper(key)) : key; }

accelerator::~accelerator() {
  if (m_hAccel) DestroyAcceleratorTable(m_hAccel);
}

bool accelerator::isDuplicate(BYTE fVirt, WORD key) const {
  const BYTE f = static_cast<BYTE>(fVirt | FVIRTKEY);
  const WORD k = upperKey(key);
  for (const ACCEL& a : m_vecEntries)
    if (a.fVirt == f && a.key == k) return true;
  return false;
}

bool accelerator::rebuild() {
  if (m_hAccel) DestroyAcceleratorTable(m_hAccel);
  m_hAccel = CreateAcceleratorTableA(m_vecEntries.data(), static_cast<int>(m_vecEntries.size()));
  return m_hAccel != nullptr;
}

bool accelerator::add(BYTE fVirt, WORD key, WORD cmd) {
  if (isDuplicate(fVirt, key)) return false;
  m_vecEntries.push_back(ACCEL{static_cast<BYTE>(fVirt | FVIRTKEY), upperKey(key), cmd});
  return rebuild();
}

void accelerator::addCallback(BYTE fVirt, WORD key, std::function<void()> callback) {
  // A duplicate returns before any command id is taken.
  if (isDuplicate(fVirt, key)) return;
  // The id is taken before the decrement: the first callback gets 65535 and the next 65534.
  const WORD cmd = sm_nNextCommandId--;
  m_vecEntries.push_back(ACCEL{static_cast<BYTE>(fVirt | FVIRTKEY), upperKey(key), cmd});
  m_oCallbacks[cmd] = std::move(callback);
  rebuild();
}

std::string accelerator::toText(const ACCEL& accel) {
  std::string s;
  if (accel.fVirt & FCONTROL) s += "Ctrl";
  if (accel.fVirt & FSHIFT) s += "+ Shift";
  if (accel.fVirt & FALT) s += "+ Alt";
  if (!s.empty()) s += " + ";
  // The key code is written as one character, which reads right for letters and digits.
  if (accel.key) s += static_cast<char>(accel.key);
  return s;
}
