/*
 * Checks the store that ties a viewer's identification to one of eight connector slots on an
 * adapter and keeps the result in a preferences file. An adapter has to be created before its
 * slots can be used; after that a viewer gets the lowest free slot, or one named by the caller,
 * and is found again by its identification. The functions are static, so what the tests share with
 * them is the file, which they also read and rewrite directly to play another process.
 */
#include "PLSSettingsServerDisplay.h"

#include <gtest/gtest.h>

#include "PLUPList.h"
#include "PreferencesSandbox.h"

namespace {

// A new fixture object is made for each test, and with it a new sandbox, so no assignment carries
// over from one test to the next.
class ConnectorStoreTest : public ::testing::Test {
 protected:
  PreferencesSandbox m_Sandbox;
};

TEST_F(ConnectorStoreTest, FindOnAdapterNeverCreated) {
  // A value no call would hand out: it must still be there at the end, as failed calls leave the
  // output alone.
  uint32_t connector = 42;
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorFind(0, L"viewer", connector));
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"viewer", connector));
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorClientSet(0, L"viewer", 0));
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorTargetSet(0, 0, 256));
  EXPECT_EQ(42u, connector);
}

TEST_F(ConnectorStoreTest, CreateIsIdempotentAndNamedByAdapter) {
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(12));
  // Creating an adapter that exists succeeds too.
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(12));
  EXPECT_NE(std::string::npos, m_Sandbox.FileRead().find("<key>ConnectorsAdapter12</key>"));
}

TEST_F(ConnectorStoreTest, NinthViewerGetsNoConnector) {
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(0));
  // Slots are handed out from 0 upwards, so viewer-0 to viewer-7 take 0 to 7 and fill the adapter.
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t connector = 99;
    ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"viewer-" + std::to_wstring(i), connector));
    EXPECT_EQ(i, connector);
  }
  uint32_t connector = 99;
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"viewer-8", connector));
  EXPECT_EQ(99u, connector);
  // The eight stay where they were.
  for (uint32_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorFind(0, L"viewer-" + std::to_wstring(i), connector));
    EXPECT_EQ(i, connector);
  }
}

TEST_F(ConnectorStoreTest, FindIgnoresLetterCase) {
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(0));
  uint32_t connector = 0;
  // Takes slot 0, so the tablet's slot is 1 and can't be mistaken for the initial 0.
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"first", connector));
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"Tablet-ABC", connector));
  ASSERT_EQ(1u, connector);
  // Overwrites the 1 left by the assignment, so the check after the search proves that the search
  // wrote it.
  connector = 7;
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorFind(0, L"tablet-abc", connector));
  EXPECT_EQ(1u, connector);
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorFind(0, L"TABLET-ABC", connector));
  // The start of a stored identification is no match; the whole text has to agree.
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorFind(0, L"tablet-ab", connector));
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorFind(0, L"", connector));
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorFind(1, L"tablet-abc", connector));
}

TEST_F(ConnectorStoreTest, AssignmentsSurviveARestart) {
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(0));
  uint32_t connector = 0;
  // Names slot 3 directly while 0 to 2 are still free, which leaves a gap for the last check.
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorClientSet(0, L"phone", 3));
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorTargetSet(0, 3, 259));

  // Another process reading the file sees the same assignment.
  PLUPList reader;
  std::wstring stored;
  ASSERT_TRUE(reader.StringGet(L"ConnectorsAdapter0", L"Connector3_ClientDeviceID", stored));
  EXPECT_EQ(L"phone", stored);
  const std::string text = m_Sandbox.FileRead();
  EXPECT_NE(std::string::npos, text.find("<key>Connector3_VideoPresentTargetID</key>"));
  EXPECT_NE(std::string::npos, text.find("<integer>259</integer>"));

  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorFind(0, L"PHONE", connector));
  EXPECT_EQ(3u, connector);
  // Find comes before assignment: the known viewer keeps slot 3, a new one takes slot 0.
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"laptop", connector));
  EXPECT_EQ(0u, connector);
}

TEST_F(ConnectorStoreTest, ConsoleChangesAreSeenWithoutRestart) {
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(0));
  // Replaces the file behind the store's back. The next search has to look at the new content,
  // where slot 0 is present but empty and slot 1 is taken.
  m_Sandbox.FileWrite(
      "<key>ConnectorsAdapter0</key><dict>"
      "<key>Connector0_ClientDeviceID</key><string></string>"
      "<key>Connector1_ClientDeviceID</key><string>kept</string>"
      "</dict>\n");
  uint32_t connector = 9;
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorFind(0, L"Kept", connector));
  EXPECT_EQ(1u, connector);
  // An empty stored identification counts as free.
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorFind(0, L"", connector));
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"new", connector));
  EXPECT_EQ(0u, connector);

  // The console cleared the settings: every assignment is forgotten.
  m_Sandbox.FileWrite("");
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorFind(0, L"kept", connector));
}

TEST_F(ConnectorStoreTest, ClientSetOverwritesAndChecksTheIndex) {
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(0));
  uint32_t connector = 0;
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"old", connector));
  ASSERT_EQ(0u, connector);
  // Slot 0 is already taken, and setting it replaces the viewer: the old one is then no longer
  // found.
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorClientSet(0, L"new", 0));
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorFind(0, L"old", connector));
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorFind(0, L"new", connector));
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorClientSet(0, L"last", 7));
  // Valid slots are 0 to 7. The list tries one below, the first one above and one far above.
  for (int32_t bad : {-1, 8, 1000}) {
    EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorClientSet(0, L"bad", bad)) << bad;
    EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorTargetSet(0, bad, 1)) << bad;
  }
  // A refused index must leave no entry in the file either.
  EXPECT_EQ(std::string::npos, m_Sandbox.FileRead().find("Connector8_"));
  // An empty identification marks a free slot, so it can't be stored as a viewer's.
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorClientSet(0, L"", 1));
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"", connector));
}

TEST_F(ConnectorStoreTest, DeleteForgetsTheAdapter) {
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(0));
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorsAdapterCreate(1));
  uint32_t connector = 0;
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(0, L"a", connector));
  // The same viewer may hold a slot on each of two adapters, as every adapter has its own set.
  // Deleting adapter 0 must leave the slot on adapter 1 alone.
  ASSERT_TRUE(PLSSettingsServerDisplay::ConnectorAssignFree(1, L"a", connector));
  PLSSettingsServerDisplay::ConnectorsAdapterDelete(0);
  EXPECT_FALSE(PLSSettingsServerDisplay::ConnectorFind(0, L"a", connector));
  EXPECT_TRUE(PLSSettingsServerDisplay::ConnectorFind(1, L"a", connector));
  // The adapter's entry is gone from the file itself, not merely emptied.
  EXPECT_EQ(std::string::npos, m_Sandbox.FileRead().find("ConnectorsAdapter0"));
}

}  // namespace
