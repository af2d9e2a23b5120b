// With encryption on and a password set, only a TLS viewer with that
// password reaches the engine and streams.
#include <gtest/gtest.h>

#include <string>

#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

TEST(EndToEndTls, OnlyTheRightPasswordStreams) {
  E2EEngine engine({.tls = true, .password = L"0123ABCD"});
  ASSERT_TRUE(engine.Started());

  E2EViewer wrong(u"E2E-TLS-WRONG");
  const std::string wrongPassword = "0123ABCE";
  EXPECT_FALSE(wrong.Connect(engine.PortGet(), &wrongPassword));
  EXPECT_FALSE(wrong.m_Connection.IsEncrypted());

  // A plain viewer gets no further than its first bytes.
  E2EViewer plain(u"E2E-TLS-PLAIN");
  plain.Connect(engine.PortGet());
  EXPECT_TRUE(plain.WaitClosed());
  EXPECT_TRUE(plain.m_Frames.empty());

  E2EViewer right(u"E2E-TLS-RIGHT");
  const std::string password = "0123ABCD";
  ASSERT_TRUE(right.Connect(engine.PortGet(), &password));
  EXPECT_TRUE(right.m_Connection.IsEncrypted());
  ASSERT_TRUE(engine.CallbackWait("connected E2E-TLS-RIGHT"));
  ASSERT_TRUE(right.ReceiveUntil([&] { return right.m_Frames.size() >= 4; }));
  for (const E2EFrameMessage& frame : right.m_Frames) EXPECT_TRUE(frame.applied);
  EXPECT_EQ(1280, right.m_Picture.WidthGet());

  // Neither refused viewer reached the engine.
  EXPECT_EQ(1u, engine.CallbackCount("connected "));
}

}  // namespace
