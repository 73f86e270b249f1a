/*
 * Checks the default state of the message and handler records. It then binds members of a derived
 * type to the handlers embedded in base, and reads back, through fields those members update, what
 * each call delivered and where a copied handler sends its calls.
 */
#include <gtest/gtest.h>
#include "foundation/base.h"

namespace {
// Each member records its call and returns its own value, 7 or 9, so a test can tell which one
// ran.
struct target : base {
  long long nCalls = 0;
  unsigned nLast = 0;
  window* poLast = nullptr;
  long long onEvent(window* w, unsigned code) { ++nCalls; nLast = code; poLast = w; return 7; }
  long long onMessage(window* w, unsigned msg, unsigned long long, long long) { ++nCalls; nLast = msg; poLast = w; return 9; }
};
}  // namespace

TEST(Base, DefaultRecords) {
  window_message m;
  EXPECT_EQ(m.m_nMessage, 0u);
  EXPECT_EQ(m.m_wParam, 0u);
  EXPECT_EQ(m.m_lParam, 0);
  EXPECT_EQ(m.m_oFilter.m_nFirst, -1);
  EXPECT_EQ(m.m_oFilter.m_nLow, 0u);
  EXPECT_EQ(m.m_oFilter.m_nHigh, 300000u);

  t_handler_base h;
  EXPECT_FALSE(h.m_bHasFunction);
  EXPECT_EQ(h.m_oFilter.m_nLow, 300000u);
  // With nothing bound, both invoke forms and the three call helpers return 0.
  EXPECT_EQ(h.invoke(nullptr, 1u, 0, 0), 0);
  EXPECT_EQ(h.invoke(nullptr, 1u), 0);
  EXPECT_EQ(h.callMessage(&m), 0);
  EXPECT_EQ(h.callCommand(&m), 0);
  EXPECT_EQ(h.callNotify(&m), 0);

  base b;
  EXPECT_EQ((b.*(b.m_pfnDefault))(), 0);
}

TEST(Base, EmbeddedRecordsCallBoundMembersAndCopy) {
  target t;
  window* w = reinterpret_cast<window*>(0x1234);
  t.m_oControlEventHandler.m_poObject = &t;
  // The pointer is cast to base's member type; calling it is valid only because m_poObject points
  // at an actual target.
  t.m_oControlEventHandler.m_pfnMember = static_cast<long long (base::*)(window*, unsigned)>(&target::onEvent);
  t.m_oWmHandler.m_poObject = &t;
  t.m_oWmHandler.m_pfnMember =
      static_cast<long long (base::*)(window*, unsigned, unsigned long long, long long)>(&target::onMessage);
  t.m_oWmHandler.m_poWindow = w;
  t.m_oWmHandler.m_fnHandler = [](window_message*) {};

  EXPECT_EQ(t.m_oControlEventHandler.invoke(w, 42u), 7);
  EXPECT_EQ(t.nLast, 42u);
  EXPECT_EQ(t.m_oWmHandler.invoke(nullptr, 0x111u, 1, 2), 9);
  EXPECT_EQ(t.poLast, w);  // the stored window, not the argument

  target copy(t);
  EXPECT_EQ(copy.m_oControlEventHandler.m_poObject, &t);
  EXPECT_EQ(copy.m_oWmHandler.m_poWindow, w);
  EXPECT_TRUE(static_cast<bool>(copy.m_oWmHandler.m_fnHandler));
  copy.m_oControlEventHandler.invoke(w, 5u);
  EXPECT_EQ(t.nCalls, 3);  // the copy still points at the original object
}
