#include "E2EXvfbDesktop.h"

#include <cstdlib>
#include <memory>

#include "XvfbServer.h"

namespace {

std::unique_ptr<XvfbServer> g_Server;

// Registered before any X connection of the engine is opened, so it runs
// after their destructors.
void ServerEnd() { g_Server.reset(); }

}  // namespace

bool E2EXvfbDesktopStart(int width, int height) {
  if (g_Server && g_Server->Running()) return true;
  // A second try: on a loaded machine the large screen can be slow to come up.
  for (int attempt = 0; attempt < 2 && !(g_Server && g_Server->Running()); ++attempt)
    g_Server = std::make_unique<XvfbServer>(width, height);
  if (!g_Server->Running()) return false;
  std::atexit(ServerEnd);
  return true;
}

void E2EXvfbDesktop::SetUp() { ASSERT_TRUE(E2EXvfbDesktopStart(m_Width, m_Height)) << "Xvfb did not start"; }
