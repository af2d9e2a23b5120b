/*
 * Checks that the permissions reported on X11 follow the extensions the display server offers.
 * Four virtual servers are shared by the tests, which either name a server to a checker directly
 * or select it through DISPLAY for the process-wide checker. The accessibility request goes
 * through that same checker and prints a line when the permission is missing. A fake takes the
 * checker's place for as long as it lives.
 */
#include "PermissionChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakePermissionChecker.h"
#include "ScopedEnvironmentVariable.h"
#include "UtilPermission.h"
#include "X11PermissionChecker.h"
#include "XvfbServer.h"

namespace {

// The captured output is compared as a whole, so the newline at the end is part of the
// expectation.
const std::string kFailureLine =
    "ViewController::onCheckboxPermissionAccessibilityAllow UtilPermission.requestAccessibilityAccess failed!\n";

// X servers with all extensions and with one of those that count taken away.
class PermissionCheckerTest : public ::testing::Test {
 protected:
  // The servers are started once for the suite, as the tests do not change them, and deleted after
  // its last test.
  static void SetUpTestSuite() {
    s_Full = new XvfbServer(640, 480);
    s_NoDamage = new XvfbServer(640, 480, 24, {"-extension", "DAMAGE"});
    s_NoXTest = new XvfbServer(640, 480, 24, {"-extension", "XTEST"});
    s_NoShm = new XvfbServer(640, 480, 24, {"-extension", "MIT-SHM"});
  }
  static void TearDownTestSuite() {
    delete s_Full;
    delete s_NoDamage;
    delete s_NoXTest;
    delete s_NoShm;
  }
  void SetUp() override {
    for (const XvfbServer* server : {s_Full, s_NoDamage, s_NoXTest, s_NoShm}) ASSERT_TRUE(server->Running());
  }

  // Returns what the request printed and passes its result back through the parameter, so a test
  // can check both from a single call.
  static std::string requestPrinting(bool& granted) {
    testing::internal::CaptureStdout();
    granted = UtilPermission::requestAccessibilityAccess();
    return testing::internal::GetCapturedStdout();
  }

  static inline XvfbServer* s_Full = nullptr;
  static inline XvfbServer* s_NoDamage = nullptr;
  static inline XvfbServer* s_NoXTest = nullptr;
  static inline XvfbServer* s_NoShm = nullptr;
};

TEST_F(PermissionCheckerTest, X11GrantsWhatTheServerOffers) {
  struct Row {
    const char* name;
    std::string display;
    bool screenRecording;
    bool accessibility;
  };
  for (const Row& row : {
           Row{"all extensions", s_Full->Display(), true, true},
           Row{"without DAMAGE", s_NoDamage->Display(), false, true},
           Row{"without XTEST", s_NoXTest->Display(), true, false},
           Row{"without MIT-SHM, read with GetImage", s_NoShm->Display(), true, true},
           Row{"no X server", ":32761", false, false},
       }) {
    SCOPED_TRACE(row.name);
    X11PermissionChecker checker(row.display);
    EXPECT_EQ(checker.screenRecordingGranted(), row.screenRecording);
    EXPECT_EQ(checker.accessibilityGranted(), row.accessibility);
  }
}

TEST_F(PermissionCheckerTest, ProcessWideCheckerAsksTheDisplayServer) {
  {
    ScopedEnvironmentVariable display("DISPLAY", s_Full->Display());
    EXPECT_TRUE(permissionChecker().screenRecordingGranted());
    EXPECT_TRUE(permissionChecker().accessibilityGranted());
  }
  // The same process now has another server as its display. The answer must change with it, so a
  // result remembered from the first server would fail here.
  ScopedEnvironmentVariable display("DISPLAY", s_NoXTest->Display());
  EXPECT_TRUE(permissionChecker().screenRecordingGranted());
  EXPECT_FALSE(permissionChecker().accessibilityGranted());
}

TEST_F(PermissionCheckerTest, AccessibilityRequestPrintsTheFailureOnlyWhenMissing) {
  bool granted = false;
  {
    ScopedEnvironmentVariable display("DISPLAY", s_NoXTest->Display());
    EXPECT_EQ(requestPrinting(granted), kFailureLine);
    EXPECT_FALSE(granted);
  }
  ScopedEnvironmentVariable display("DISPLAY", s_Full->Display());
  EXPECT_EQ(requestPrinting(granted), "");
  EXPECT_TRUE(granted);
}

TEST_F(PermissionCheckerTest, FakeIsGrantedAndWithdrawnByTheTest) {
  ScopedEnvironmentVariable display("DISPLAY", s_NoXTest->Display());
  {
    FakePermissionChecker fake(false, false);
    EXPECT_EQ(&permissionChecker(), &fake);
    EXPECT_FALSE(permissionChecker().screenRecordingGranted());
    // Starts as true so that the check below fails unless the request really delivers a refusal.
    bool granted = true;
    EXPECT_EQ(requestPrinting(granted), kFailureLine);
    EXPECT_FALSE(granted);

    fake.setScreenRecording(true);
    fake.setAccessibility(true);
    EXPECT_TRUE(permissionChecker().screenRecordingGranted());
    EXPECT_EQ(requestPrinting(granted), "");
    EXPECT_TRUE(granted);

    fake.setAccessibility(false);
    EXPECT_FALSE(permissionChecker().accessibilityGranted());
    // The five are the two screen recording queries, the two requests and the last accessibility
    // query. Comparing the checker's address and changing the fake's state do not count.
    EXPECT_EQ(fake.checkCount(), 5);
  }
  // Gone with the fake: the X server answers again.
  EXPECT_FALSE(permissionChecker().accessibilityGranted());
  EXPECT_TRUE(permissionChecker().screenRecordingGranted());
}

}  // namespace
