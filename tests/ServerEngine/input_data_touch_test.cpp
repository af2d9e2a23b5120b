/*
 * Checks that a touch record stores no more contacts than it was initialized for and reports none
 * when nothing was inserted, whatever count was announced.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "SEInputDataTouch.h"
#include "SEUtil.h"

namespace {

TEST(InputDataTouch, KeepsAtMostCountContacts) {
  SEUtilDebugLevelSet(1, 0, nullptr);
  LogCapture log;
  SEInputDataTouch touch;
  touch.Initialize(2, 5, 640, 480);
  touch.Insert(1, 2, 0x10001);
  touch.Insert(3, 4, 0x20002);
  // The record was set up for two contacts, so this third one is dropped with a trace and the
  // first two stay as they were.
  touch.Insert(5, 6, 0x30003);
  EXPECT_TRUE(log.Contains("SEInputDataTouch::Insert failed! Data exceeded maximum count (this should never happen)"));
  uint32_t count = 0;
  SEInputContact* contacts = nullptr;
  ASSERT_TRUE(touch.Get(&count, &contacts));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(contacts[1].x, 3);
  EXPECT_EQ(contacts[1].flags, 0x20002u);
  EXPECT_TRUE(touch.FirstContactAbsolute());
  SEInputContact contact;
  bool outOfBounds = false;
  // Indexes start at 0, so 2 is the first one past the end.
  EXPECT_FALSE(touch.ContactGet(2, &contact, &outOfBounds));
  SEUtilDebugLevelSet(0, 0, nullptr);
}

TEST(InputDataTouch, EmptyRecordsAndWildCounts) {
  SEUtilDebugLevelSet(1, 0, nullptr);
  LogCapture log;
  // Nothing is inserted here, so even an announced count of 2^30 must not reach the reader as
  // contacts.
  for (int32_t count : {0, -1, 1 << 30}) {
    SEInputDataTouch touch;
    touch.Initialize(count, 0, 10, 10);
    uint32_t got = 0;
    SEInputContact* contacts = nullptr;
    EXPECT_FALSE(touch.Get(&got, &contacts)) << count;
    EXPECT_FALSE(touch.FirstContactAbsolute());
  }
  EXPECT_TRUE(log.Contains("SEInputDataTouch::Get failed! 0 contacts"));
  SEUtilDebugLevelSet(0, 0, nullptr);
}

}  // namespace
