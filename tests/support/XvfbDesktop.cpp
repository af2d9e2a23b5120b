#include "XvfbDesktop.h"

void XvfbDesktop::SetUp() {
  // A second try: on a loaded machine the large screen can be slow to come up.
  for (int attempt = 0; attempt < 2 && !(m_Server && m_Server->Running()); ++attempt)
    m_Server = std::make_unique<XvfbServer>(m_Width, m_Height);
  ASSERT_TRUE(m_Server->Running()) << "Xvfb did not start";
}

void XvfbDesktop::TearDown() { m_Server.reset(); }
