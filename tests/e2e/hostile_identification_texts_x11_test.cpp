// Viewer texts that no text file can hold (control characters, U+FFFE and
// U+FFFF, unpaired surrogates) are refused with the identification, so the
// preferences file that keeps the connector store stays well-formed: libplist
// and an XML parser both read it after a viewer has been written into it.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <QString>
#include <QXmlStreamReader>
#include <fstream>
#include <sstream>
#include <string>

#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"
#include "PLUPList.h"

namespace {

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new E2EXvfbDesktop);

std::string PreferencesRead() {
  std::ifstream in(PLUPList::GetInstance().PlistPathGet(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The XML parser's complaint, or empty when the text is well-formed.
std::string XmlError(const std::string& text) {
  QXmlStreamReader reader(QByteArray::fromStdString(text));
  while (!reader.atEnd()) reader.readNext();
  return reader.hasError() ? reader.errorString().toStdString() : std::string();
}

bool PlistParses(const std::string& text) {
  plist_t root = nullptr;
  plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
  const bool parsed = root && plist_get_node_type(root) == PLIST_DICT;
  plist_free(root);
  return parsed;
}

TEST(HostileIdentificationTexts, TextsAFileCannotHoldAreRefusedAndTheFileStaysWellFormed) {
  E2EEngine engine;
  ASSERT_TRUE(engine.Started());
  struct Case {
    const char* what;
    std::u16string deviceIdentification;
    std::u16string deviceName;
  };
  const Case cases[] = {
      {"control character in the identification", u"BAD\u0001ID", u"e2e"},
      {"escape in the identification", u"BAD\u001BID", u"e2e"},
      {"U+FFFF in the identification", u"BAD\uFFFFID", u"e2e"},
      {"U+FFFE in the identification", u"BAD\uFFFEID", u"e2e"},
      {"unpaired surrogate in the identification", u"BAD" + std::u16string(1, char16_t(0xDC00)) + u"ID", u"e2e"},
      {"control character in the name", u"BAD-NAME", u"Pad\u0007"},
  };
  for (const Case& c : cases) {
    E2EViewer viewer(c.deviceIdentification, 3, 320, 240);
    viewer.m_Identification.deviceName = c.deviceName;
    ASSERT_TRUE(viewer.Connect(engine.PortGet())) << c.what;
    EXPECT_TRUE(viewer.WaitClosed()) << c.what;
    EXPECT_TRUE(viewer.m_Frames.empty()) << c.what;
  }
  // A viewer that is served is written into the connector store.
  E2EViewer good(u"GOOD-TEXTS", 3, 320, 240);
  ASSERT_TRUE(good.Connect(engine.PortGet()));
  ASSERT_TRUE(good.ReceiveUntil([&] { return !good.m_Frames.empty(); }));
  EXPECT_EQ(0u, engine.CallbackCount("connected BAD"));
  const std::string text = PreferencesRead();
  EXPECT_NE(std::string::npos, text.find("GOOD-TEXTS"));
  EXPECT_EQ("", XmlError(text)) << text;
  EXPECT_TRUE(PlistParses(text)) << text;
}

}  // namespace
