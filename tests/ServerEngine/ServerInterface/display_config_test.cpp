/*
 * Runs SIDisplayConfig against a scripted display server and compares the rectangles, ids,
 * rotations and log lines it yields. A test puts displays into the server's script with
 * DesktopSet, then Records queries the configuration and enumerates it into comparable values.
 * Query is called before Enumerate and TotalBoundsGet throughout. Log checks depend on when a
 * LogCapture was created, since it covers only what is written afterwards.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeDisplayServer.h"
#include "LogCapture.h"
#include "SEUtil.h"
#include "SIDisplayConfig.h"

namespace {

using platform::DisplayInfo;
using platform::DisplayMode;
using platform::DisplayRect;

constexpr uint32_t kSerialBase = 0x500;

// A display of the desktop; its serial number is its id plus kSerialBase.
DisplayInfo Display(uint32_t id, DisplayRect bounds, uint32_t pixelWidth, uint32_t pixelHeight,
                    std::vector<DisplayMode> modes = {}) {
  DisplayInfo display;
  display.id = id;
  display.serialNumber = kSerialBase + id;
  // bounds holds an origin and a size, whereas the _RECT values expected later hold edges: {-1280,
  // 56, 1280, 1024} becomes {-1280, 56, 0, 1080}.
  display.bounds = bounds;
  display.pixelWidth = pixelWidth;
  display.pixelHeight = pixelHeight;
  display.modes = std::move(modes);
  return display;
}

// A connected display that shows nothing.
DisplayInfo Unshown(uint32_t id) {
  // The panel still lists a native mode, but its bounds are empty and its current pixel size is
  // zero, so reading its current mode fails.
  DisplayInfo display = Display(id, {}, 0, 0, {{1920, 1080, 60, true}});
  display.active = false;
  return display;
}

DisplayInfo Mirrored(DisplayInfo display) {
  display.mirrored = true;
  return display;
}

// Holds the outputs of one Enumerate call. The defaulted comparison lets whole lists be checked at
// once, and a default Record doubles as the all-zero result expected past the end.
struct Record {
  uint32_t id = 0;
  _RECT desktop{}, image{};
  int32_t rotation = 0;
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
  const auto rect = [&](const _RECT& x) {
    out << "{" << x.left << "," << x.top << "," << x.right << "," << x.bottom << "}";
  };
  out << "id " << r.id << " desktop ";
  rect(r.desktop);
  out << " image ";
  rect(r.image);
  return out << " rotation " << r.rotation;
}

class DisplayConfig : public ::testing::Test {
 protected:
  // The raised mask would outlive the fixture, so it is put back here, which also works when an
  // assertion ended the test early.
  ~DisplayConfig() override {
    if (m_BuildMask) SIUtilDebugMaskSet(*m_BuildMask);
  }

  void DesktopSet(std::vector<DisplayInfo> displays) { m_Server.script.serverDisplays = std::move(displays); }

  // Queries and enumerates until the configuration yields no more displays.
  std::vector<Record> Records() {
    std::vector<Record> records;
    EXPECT_TRUE(m_Config.Query());
    Record record;
    // The first false ends the loop. It comes past the last display, but also at a display without
    // bounds, which logs a failure; that is how an unshown display stays out of the list.
    for (uint32_t index = 0; m_Config.Enumerate(index, record.id, record.desktop, record.image, record.rotation);
         ++index)
      records.push_back(record);
    return records;
  }

  // Message texts of the SI lines written since the capture began.
  static std::vector<std::string> SiMessages(const LogCapture& log) {
    std::vector<std::string> messages;
    for (std::string line : log.Lines("SI [")) {
      // The message follows "]:", so the 2 skips that separator; trailing newlines are cut so that
      // the texts compare exactly.
      line = line.substr(line.find("]:") + 2);
      while (!line.empty() && line.back() == '\n') line.pop_back();
      messages.push_back(line);
    }
    return messages;
  }

  platform::FakeDisplayServer m_Server;
  SIDisplayConfig m_Config;
  LogCapture m_Log;
  std::optional<uint32_t> m_BuildMask;  // while a test raised the mask
};

TEST_F(DisplayConfig, ImageRectangleFitsTheDesktopAreaIntoThePixelMode) {
  struct Case {
    const char* name;
    DisplayInfo display;
    Record record;
    std::optional<std::string> failure;
  };
  DisplayInfo rotated = Display(4, {-1280, -200, 1280, 800}, 1280, 800);
  // Expected back as 90: the fraction is dropped, not rounded up to 91.
  rotated.rotation = 90.7;
  // The desktop area is scaled to fit the pixel mode with its shape kept, then centred. Letterbox:
  // 1920 x 1080 in 1920 x 1200 leaves 120 rows, so the image spans rows 60 to 1140. Pillarbox:
  // 1600 x 1200 in 1920 x 1200 leaves 320 columns, so it spans columns 160 to 1760. Retina doubles
  // 1440 x 900 and fills 2880 x 1800 without borders.
  const Case cases[] = {
      {"retina", Display(1, {0, 0, 1440, 900}, 2880, 1800), {0x501, {0, 0, 1440, 900}, {0, 0, 2880, 1800}, 0}, {}},
      {"letterbox",
       Display(2, {0, 0, 1920, 1080}, 1920, 1200),
       {0x502, {0, 0, 1920, 1080}, {0, 60, 1920, 1140}, 0},
       {}},
      {"pillarbox",
       Display(3, {0, 0, 1600, 1200}, 1920, 1200),
       {0x503, {0, 0, 1600, 1200}, {160, 0, 1760, 1200}, 0},
       {}},
      {"rotated", rotated, {0x504, {-1280, -200, 0, 600}, {0, 0, 1280, 800}, 90}, {}},
      {"current mode unreadable",
       Display(5, {100, 0, 800, 600}, 0, 0, {{800, 600, 60, true}}),
       {0x505, {100, 0, 900, 600}, {0, 0, 0, 0}, 0},
       "SIDisplayConfig::TraceModes_ CGDisplayCopyDisplayMode failed! Id:0x00000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    DesktopSet({c.display});
    EXPECT_EQ(Records(), std::vector<Record>{c.record});
    // Running past the last display must stay silent: Records ends with such a call, and a failure
    // line from it would break the cases that expect none.
    EXPECT_EQ(log.Contains("failed!"), c.failure.has_value());
    if (c.failure) {
      EXPECT_TRUE(log.Contains(*c.failure));
    }
    // The ones show that a refused index still clears the outputs.
    Record past{1, {1, 1, 1, 1}, {1, 1, 1, 1}, 1};
    EXPECT_FALSE(m_Config.Enumerate(1, past.id, past.desktop, past.image, past.rotation));
    EXPECT_EQ(past, Record{});
  }
}

// A display in a mirror set shows the shared desktop area in its panel's own
// (native) mode, whatever its current mode.
TEST_F(DisplayConfig, MirroredDisplayFitsTheAreaIntoItsNativeMode) {
  struct Case {
    const char* name;
    std::vector<DisplayMode> panelModes;
    _RECT image;
    std::optional<std::string> failure;
  };
  // Of two native modes the first listed wins: 1920 x 1200 leaves 60 rows above and below, while
  // 2560 x 1600 would give another rectangle. Without a native mode the image is empty but the
  // display is still listed, and only a missing mode list is logged as a failure.
  const Case cases[] = {
      {"first native mode", {{1280, 800, 60}, {1920, 1200, 60, true}, {2560, 1600, 60, true}}, {0, 60, 1920, 1140}, {}},
      {"no native mode", {{1280, 800, 60}, {1920, 1080, 60}}, {0, 0, 0, 0}, {}},
      {"no modes",
       {},
       {0, 0, 0, 0},
       "SIDisplayConfig::NativeModeGet_ failed! CGDisplayCopyAllDisplayModes (possibly an invalid display)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    DisplayInfo main = Mirrored(Display(1, {0, 0, 1920, 1080}, 1920, 1080, {{1920, 1080, 60, true}}));
    main.main = true;
    // The panel runs the desktop's 1920 x 1080 mode: only its native mode tells the shown part.
    DesktopSet({main, Mirrored(Display(2, {0, 0, 1920, 1080}, 1920, 1080, c.panelModes))});
    EXPECT_EQ(Records(), (std::vector<Record>{{0x501, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
                                              {0x502, {0, 0, 1920, 1080}, c.image, 0}}));
    EXPECT_EQ(log.Contains("failed!"), c.failure.has_value());
    if (c.failure) {
      EXPECT_EQ(log.Lines(*c.failure).size(), 1u) << "logged once";
    }
  }
}

TEST_F(DisplayConfig, SeventeenOnlineSixteenSeen) {
  std::vector<DisplayInfo> displays;
  // The displays stand side by side from -300: number 15 spans 1200 to 1300, and number 16 would
  // stretch the total to 1400 if it were counted.
  for (uint32_t i = 0; i < 17; ++i) displays.push_back(Display(i, {100.0 * i - 300, 0, 100, 50}, 100, 50));
  DesktopSet(displays);
  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), 16u);
  EXPECT_EQ(records.back().id, kSerialBase + 15);
  _RECT total;
  ASSERT_TRUE(m_Config.TotalBoundsGet(total));
  EXPECT_EQ(total, (_RECT{-300, 0, 1300, 50})) << "the seventeenth is not counted";
}

TEST_F(DisplayConfig, DisplayLeftOfTheMainOne) {
  DisplayInfo main = Display(1, {0, 0, 1920, 1080}, 1920, 1080);
  main.main = true;
  DesktopSet({main, Display(2, {-1280, 56, 1280, 1024}, 1280, 1024)});
  EXPECT_EQ(Records(), (std::vector<Record>{{0x501, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
                                            {0x502, {-1280, 56, 0, 1080}, {0, 0, 1280, 1024}, 0}}));
  _RECT total;
  ASSERT_TRUE(m_Config.TotalBoundsGet(total));
  EXPECT_EQ(total, (_RECT{-1280, 0, 1920, 1080}));
}

// A connected display that shows nothing is online but not active: it is
// described after the shown ones, has no bounds and adds nothing to the total.
TEST_F(DisplayConfig, OnlineDisplayThatShowsNothing) {
  DesktopSet({Display(1, {0, 0, 1920, 1080}, 1920, 1080), Unshown(2)});
  platform::VirtualDisplayDescriptor descriptor;
  descriptor.maxPixelsWide = 1280;
  descriptor.maxPixelsHigh = 720;
  descriptor.serialNum = 258;
  // The fake server places the new display right of the existing one, at column 1920. Its id in
  // the records is the serial number 258 as given, since only Display adds kSerialBase.
  const uint32_t virtualId = m_Server.VirtualDisplayCreate(descriptor);
  ASSERT_TRUE(m_Server.VirtualDisplayApplySettings(virtualId, {std::nullopt, {{1280, 720, 60}}}));

  // Unshown(2) has to come after the virtual display although it was scripted first; enumerated
  // earlier, it would stop Records before 258 is reached.
  EXPECT_EQ(Records(), (std::vector<Record>{{0x501, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0},
                                            {258, {1920, 0, 3200, 720}, {0, 0, 1280, 720}, 0}}));
  EXPECT_TRUE(m_Log.Contains("SIDisplayConfig::Enumerate failed! CGDisplayBounds"));
  EXPECT_TRUE(m_Log.Contains("SIDisplayConfig::TraceModes_ CGDisplayCopyDisplayMode failed! Id:0x00000002"));
  _RECT total;
  ASSERT_TRUE(m_Config.TotalBoundsGet(total));
  EXPECT_EQ(total, (_RECT{0, 0, 3200, 1080}));
}

TEST_F(DisplayConfig, QueryFailsWithoutAnActiveDisplay) {
  struct Case {
    std::vector<DisplayInfo> displays;
    const char* line;
  };
  const Case cases[] = {
      {{}, "SIDisplayConfig::Query failed! Invalid CountDisplaysOnline:0 CountDisplaysActive:0"},
      {{Unshown(1)}, "SIDisplayConfig::Query failed! Invalid CountDisplaysOnline:1 CountDisplaysActive:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    DesktopSet(c.displays);
    // A new configuration is used instead of m_Config, so nothing left from the other case can
    // answer TotalBoundsGet.
    SIDisplayConfig config;
    EXPECT_FALSE(config.Query());
    EXPECT_TRUE(log.Contains(c.line));
    _RECT total{1, 1, 1, 1};
    EXPECT_FALSE(config.TotalBoundsGet(total));
    EXPECT_EQ(total, (_RECT{0, 0, 0, 0}));
    EXPECT_TRUE(log.Contains("SIDisplayConfig::TotalBoundsGet failed! CGDisplayBounds"));
  }
}

// The display lines are SI detail lines (level 8): silent under the fixed
// mask, written once a build raises it.
TEST_F(DisplayConfig, DisplayLinesAtLevelEight) {
  DisplayInfo main = Mirrored(Display(1, {0, 0, 1920, 1080}, 1920, 1080, {{1920, 1080, 60, true}}));
  main.main = true;
  DisplayInfo panel = Mirrored(Display(2, {0, 0, 1920, 1080}, 1920, 1080, {{1920, 1200, 60, true}}));
  panel.rotation = 270;
  DisplayInfo left = Display(3, {-1280, 0, 1280, 1024}, 1280, 1024);
  left.rotation = 45;
  DesktopSet({main, panel, left, Unshown(0x1004)});

  EXPECT_EQ(Records().size(), 3u);
  EXPECT_EQ(SiMessages(m_Log),
            (std::vector<std::string>{"SIDisplayConfig::TraceModes_ CGDisplayCopyDisplayMode failed! Id:0x00001004",
                                      "SIDisplayConfig::Enumerate failed! CGDisplayBounds"}));

  // SIUtilDebugMaskSet returns the mask it replaces, which the destructor needs.
  m_BuildMask = SIUtilDebugMaskSet(SI_TRACE_FAILURE | SI_TRACE_DISPLAYS);
  LogCapture log;
  SIDisplayConfig config;
  ASSERT_TRUE(config.Query());
  // Query alone writes these lines: a count, one line per display, then target, source and desktop
  // lines for each. The failed mode read of 0x1004, the last display, stands before the first
  // TARGET line, so the modes are read for the whole list before the details are written. Rotation
  // 270 has a name, while 45 reads Unknown.
  const std::vector<std::string> expected = {
      "Count Paths:04------------------------------------------------------------------------------------",
      "  Id:0x00000001 active:1 primary:1 IDENTITY",
      "  Id:0x00000002 active:1 primary:0 ROTATE270",
      "  Id:0x00000003 active:1 primary:0 Unknown",
      "  Id:0x00001004 active:0 primary:0 IDENTITY",
      "SIDisplayConfig::TraceModes_ CGDisplayCopyDisplayMode failed! Id:0x00001004",
      "  TARGET  Id:0x00000001 Dimension:(1920,1080)",
      "  SOURCE  Id:0x00000001 Position:(0000,0000) Dimension:(1920,1080)",
      "  DESKTOP Id:0x00000001 Image:(0000,0000,1920,1080)",
      "  TARGET  Id:0x00000002 Dimension:(1920,1200)",
      "  SOURCE  Id:0x00000002 Position:(0000,0000) Dimension:(1920,1080)",
      "  DESKTOP Id:0x00000002 Image:(0000,0060,1920,1140)",
      "  TARGET  Id:0x00000003 Dimension:(1280,1024)",
      "  SOURCE  Id:0x00000003 Position:(-1280,0000) Dimension:(1280,1024)",
      "  DESKTOP Id:0x00000003 Image:(0000,0000,1280,1024)",
      "  TARGET  Id:0x00001004 Dimension:(0000,0000)",
      "  SOURCE  Id:0x00001004 Position:(0000,0000) Dimension:(0000,0000)",
      "  DESKTOP Id:0x00001004 Image:(0000,0000,0000,0000)",
  };
  EXPECT_EQ(SiMessages(log), expected);
}

}  // namespace
