/*
 * Exercises the service list and the iterators that walk it, on a single thread. The list keeps
 * one value per service pointer, for desktops a section, and Iterate passes the pairs to an
 * iterator's Execute until its Stop returns true. An iterator gathers its outcome during the walk
 * and is asked for it afterwards. Tests fill a list with fake services, walk it, and compare what
 * the fakes recorded, the stored sections and the trace text. The second argument of Iterate must
 * be true for changes to the values to be kept.
 */
#include "SEListCommServices.h"

#include <gtest/gtest.h>

#include <vector>

#include "FakeCommServices.h"
#include "ISEDeviceLifetimeTargets.h"
#include "LogCapture.h"
#include "PLSRegistry.h"
#include "SEComSvcListIteratorFind.h"
#include "SEComSvcListIteratorTransmit.h"
#include "SEComSvcListIteratorUpdate.h"
#include "SEListCommServicesDisplay.h"
#include "SEUtil.h"

namespace {

using Desktop = ItsviewServerCommServiceDesktop;
using DisplayList = SEListCommServicesDesktop;

// The defaults matter to the tests: sections built with the same name and size compare equal, and
// quality 80 shows up as "q 80" in the frame text. SettingsSet makes an odd width even, so 1281 is
// stored as 1280.
SEDisplayMonitorSection Section(const std::wstring& name, int32_t width = 1920, int32_t height = 1080,
                                int32_t fragments = 4) {
  SEDisplayMonitorSection section(name);
  SEDisplayMonitorSectionSettings settings;
  settings.Width = width;
  settings.Height = height;
  settings.EncodingType = 4;
  settings.Quality = 80;
  settings.FragmentCount = fragments;
  section.SettingsSet(settings);
  return section;
}

// Counts visits and changes the value; stops after a number of visits.
class CountingIterator : public SEComSvcListIterator<Desktop, SEDisplayMonitorSection> {
 public:
  // The default is far above the number of entries used here, so such an iterator visits the whole
  // list.
  explicit CountingIterator(int stopAfter = 1000) : m_StopAfter(stopAfter) {}
  void Execute(Desktop*, SEDisplayMonitorSection& section) override {
    ++visits;
    // A marker that differs from the default height of 1080, so a later Enumerate shows whether
    // the change was kept.
    section.Height = 1;
  }
  // The list asks this before the first visit too, so a limit of 0 means no visit at all.
  bool Stop() override { return visits >= m_StopAfter; }
  int visits = 0;

 private:
  const int m_StopAfter;
};

class ServiceListTest : public ::testing::Test {
 protected:
  // Failure traces are compared in many of these tests, so the level is raised up front. Some
  // tests raise it further to 16, and TearDown brings it back to 0 for them as well.
  void SetUp() override { SEUtilDebugLevelSet(1, 0, nullptr); }
  void TearDown() override { SEUtilDebugLevelSet(0, 0, nullptr); }

  FakeCommServiceDesktop m_A{L"viewer-a"};
  FakeCommServiceDesktop m_B{L"viewer-b"};
  FakeCommServiceDesktop m_C{L"viewer-c"};
  // Declared after the services, so it is destroyed before them and never holds pointers to dead
  // objects.
  DisplayList m_List;
};

TEST_F(ServiceListTest, InsertReplacesRemoveAndEnumerate) {
  m_List.Insert(&m_A, Section(L"viewer-a"));
  m_List.Insert(&m_B, Section(L"viewer-b"));
  // The service is listed already, so its section is replaced and the count stays at 2.
  m_List.Insert(&m_A, Section(L"other"));
  EXPECT_EQ(2u, m_List.CountItemsGet());

  SEDisplayMonitorSection out(L"untouched");
  // With two entries, index 2 is past the end: the result is null and the output section is left
  // alone.
  EXPECT_EQ(nullptr, m_List.Enumerate(2, &out));
  EXPECT_EQ(L"untouched", out.NameGet());
  Desktop* first = m_List.Enumerate(0, &out);
  Desktop* second = m_List.Enumerate(1, nullptr);
  ASSERT_NE(nullptr, first);
  EXPECT_LT(first, second);  // ascending service order
  // The order follows the addresses of the services, which the test can't choose, so the expected
  // name depends on which one came first.
  EXPECT_EQ(first == &m_A ? L"other" : L"viewer-b", out.NameGet());

  EXPECT_TRUE(m_List.Remove(&m_A, &out));
  EXPECT_EQ(L"other", out.NameGet());
  EXPECT_FALSE(m_List.Remove(&m_A, nullptr));
  EXPECT_EQ(1u, m_List.CountItemsGet());
  m_List.RemoveAll();
  EXPECT_EQ(0u, m_List.CountItemsGet());
  EXPECT_EQ(nullptr, m_List.Enumerate(0, nullptr));
  EXPECT_EQ(0, m_A.disconnects + m_B.disconnects);  // the list never acts on its services
}

TEST_F(ServiceListTest, WalksKeepValueChangesOnlyInWriteMode) {
  m_List.Insert(&m_A, Section(L"viewer-a"));
  m_List.Insert(&m_B, Section(L"viewer-b"));
  CountingIterator stopAtOnce(0);
  m_List.Iterate(stopAtOnce, true);
  EXPECT_EQ(0, stopAtOnce.visits);

  CountingIterator reader;
  // The iterator writes height 1 in both visits, yet the stored value must still read 1080 because
  // the walk is not in write mode.
  m_List.Iterate(reader, false);
  EXPECT_EQ(2, reader.visits);
  SEDisplayMonitorSection out;
  m_List.Enumerate(0, &out);
  EXPECT_EQ(1080, out.Height);

  // One visit and then a stop: entry 0 gets height 1, while entry 1 keeps 1080.
  CountingIterator writerOfOne(1);
  m_List.Iterate(writerOfOne, true);
  EXPECT_EQ(1, writerOfOne.visits);
  m_List.Enumerate(0, &out);
  EXPECT_EQ(1, out.Height);
  m_List.Enumerate(1, &out);
  EXPECT_EQ(1080, out.Height);
}

TEST_F(ServiceListTest, FindEnumerateAndCommonFind) {
  m_List.Insert(&m_A, Section(L"viewer-a"));
  m_List.Insert(&m_B, Section(L"Wall0"));

  // Asks whether some entry has a section of this name, ignoring case.
  SEComSvcListIteratorDisplayEnumerate shown(L"WALL0");
  m_List.Iterate(shown, false);
  EXPECT_TRUE(shown.ResultGet());
  SEComSvcListIteratorDisplayEnumerate gone(L"viewer-c");
  m_List.Iterate(gone, false);
  EXPECT_FALSE(gone.ResultGet());

  // With false the search goes by section name. The name handed back is the stored spelling,
  // Wall0, not the one searched for.
  SEComSvcListIteratorDisplayFind byName(L"wall0", false);
  m_List.Iterate(byName, false);
  Desktop* found = nullptr;
  std::wstring name;
  SEDisplayMonitorSectionSettings settings;
  ASSERT_TRUE(byName.ResultGet(&found));
  EXPECT_EQ(&m_B, found);
  EXPECT_TRUE(byName.ResultSectionNameGet(name));
  EXPECT_EQ(L"Wall0", name);
  EXPECT_TRUE(byName.ResultSettingsGet(settings));
  EXPECT_EQ(1920, settings.Width);

  // With true the search goes by the service's identification. This service is found as viewer-b
  // although its section is called Wall0, and searching for Wall0 in this mode finds nothing.
  SEComSvcListIteratorDisplayFind byId(L"VIEWER-B", true);
  m_List.Iterate(byId, false);
  ASSERT_TRUE(byId.ResultGet(&found));
  EXPECT_EQ(&m_B, found);
  SEComSvcListIteratorDisplayFind wallIsNoIdentification(L"Wall0", true);
  m_List.Iterate(wallIsNoIdentification, false);
  // Still points to the service from the search before; clearing it shows that a failed ResultGet
  // writes nothing.
  found = nullptr;
  EXPECT_FALSE(wallIsNoIdentification.ResultGet(&found));
  EXPECT_FALSE(wallIsNoIdentification.ResultSectionNameGet(name));
  EXPECT_EQ(nullptr, found);

  // This search works on the identification as well, but collects its matches in a vector.
  SEComSvcListIteratorCommonFind<Desktop, SEDisplayMonitorSection> common(L"Viewer-A");
  m_List.Iterate(common, false);
  EXPECT_EQ(common.ResultsGet(), std::vector<Desktop*>{&m_A});
}

TEST(ServiceListOtherKinds, UnidentifiedGetAndSpeakerFind) {
  FakeCommServiceUnidentified first(L"id-1", L"tablet 10.0.0.2:5000");
  FakeCommServiceUnidentified second(L"id-2", L"phone 10.0.0.3:5000");
  SEListCommServices<ItsviewServerCommServiceUnidentified, int32_t> unidentified;
  unidentified.Insert(&first, 0);
  unidentified.Insert(&second, 0);
  // Both texts have to match, the identification without regard to case. The second search pairs
  // id-2 with the other service's text and so finds nothing.
  SEComSvcListIteratorUnidentifiedGet get(L"ID-2", L"phone 10.0.0.3:5000");
  unidentified.Iterate(get, false);
  EXPECT_EQ(&second, get.ResultGet());
  SEComSvcListIteratorUnidentifiedGet none(L"id-2", L"tablet 10.0.0.2:5000");
  unidentified.Iterate(none, false);
  EXPECT_EQ(nullptr, none.ResultGet());

  // Speaker services carry no section; the desktop fake stands in for one.
  class Speaker : public ItsviewServerCommServiceSpeaker {
   public:
    explicit Speaker(FakeCommServiceDesktop& common) : m_Common(common) {}
    // Gives the search a way to the identification, which a speaker doesn't offer directly as a
    // desktop does.
    ItsviewServerCommServiceIdentifiedCommon* CommonGet() override { return &m_Common; }
    FakeCommServiceDesktop& m_Common;
  };
  FakeCommServiceDesktop commonPart(L"speaker-1");
  Speaker speaker(commonPart);
  SEListCommServices<ItsviewServerCommServiceSpeaker, int32_t> speakers;
  speakers.Insert(&speaker, 0);
  SEComSvcListIteratorCommonFind<ItsviewServerCommServiceSpeaker, int32_t> find(L"SPEAKER-1");
  speakers.Iterate(find, false);
  EXPECT_EQ(find.ResultsGet(), std::vector<ItsviewServerCommServiceSpeaker*>{&speaker});
}

TEST_F(ServiceListTest, SectionInfoCollectsDistinctSettings) {
  FakeCommServiceDesktop other(L"viewer-d");
  m_List.Insert(&m_A, Section(L"wall", 1920, 1080, 4));
  // Fragment count and the case of the name don't make settings distinct, so this entry and the
  // first one yield a single result. With the 1280 entry that makes two; the entry for elsewhere
  // has another name and is left out.
  m_List.Insert(&m_B, Section(L"WALL", 1920, 1080, 1));  // differs only in fragment count
  m_List.Insert(&m_C, Section(L"wall", 1280, 720));
  m_List.Insert(&other, Section(L"elsewhere", 800, 600));
  SEUtilDebugLevelSet(16, 0, nullptr);
  LogCapture capture;
  SEComSvcListIteratorDisplayEnumerateSectionInfo info(L"wall", 16);
  m_List.Iterate(info, false);
  std::vector<SEDisplayMonitorSectionSettings> settings;
  ASSERT_TRUE(info.ResultGet(settings));
  ASSERT_EQ(2u, settings.size());
  // The two results come in address order, so the widths are compared as a sum: 1920 + 1280 in
  // either order. For the same reason the trace checks below stop at "viewer-" and don't name the
  // viewer.
  EXPECT_EQ(1920 + 1280, settings[0].Width + settings[1].Width);
  EXPECT_EQ(1u, capture.Lines("AVAILABLE [0] viewer-").size());
  EXPECT_EQ(1u, capture.Lines("AVAILABLE [1] viewer-").size());
  EXPECT_TRUE(capture.Contains(" DISPLAY:wall\n                 Width:1280 Height:720 OffsetX:0"));

  // No section has this name, so ResultGet must report false rather than succeed with an empty
  // vector.
  SEComSvcListIteratorDisplayEnumerateSectionInfo nothing(L"absent", 16);
  m_List.Iterate(nothing, false);
  EXPECT_FALSE(nothing.ResultGet(settings));
}

TEST_F(ServiceListTest, TransmitFrameReachesEqualSectionsOnly) {
  // The pitch of 5120 used with this section is its width of 1280 times four.
  const SEDisplayMonitorSection sent = Section(L"mon", 1280, 720, 4);
  m_List.Insert(&m_A, Section(L"mon", 1280, 720, 1));  // equal: fragment count is ignored
  m_List.Insert(&m_B, Section(L"mon", 1920, 1080));
  m_List.Insert(&m_C, Section(L"other", 1280, 720));
  SEComSvcListIteratorDisplayTransmitFrame frame(sent, nullptr, 5120, _RECT{0, 0, 64, 32});
  EXPECT_FALSE(frame.ResultGet());
  m_List.Iterate(frame, false);
  EXPECT_TRUE(frame.ResultGet());
  EXPECT_EQ(std::vector<std::string>{"frame 1280x720 pitch 5120 type 4 sub 0 q 80 fragments 4 rect 0,0,64,32"},
            m_A.Sent());
  EXPECT_TRUE(m_B.Sent().empty());
  EXPECT_TRUE(m_C.Sent().empty());

  LogCapture capture;
  // The three failures are switched on from the last step back to the first: submit, create,
  // factory. A step that fails ends the work for that service, so the earlier switches can stay
  // off and a new trace text still appears each time.
  m_A.submitSucceeds = false;
  SEComSvcListIteratorDisplayTransmitFrame refused(sent, nullptr, 5120, _RECT{0, 0, 64, 32});
  m_List.Iterate(refused, false);
  EXPECT_FALSE(refused.ResultGet());
  EXPECT_TRUE(capture.Contains("SEComSvcListIteratorDisplayTransmitFrame::Execute failed! TransmitBufferSubmit viewer-a"));
  m_A.createSucceeds = false;
  // The iterator can be used again because no service has taken its frame so far.
  m_List.Iterate(refused, false);
  EXPECT_TRUE(capture.Contains("SEComSvcListIteratorDisplayTransmitFrame::Execute failed! pFactory->CreateFrameUpdate"));
  m_A.factoryAvailable = false;
  m_List.Iterate(refused, false);
  EXPECT_TRUE(capture.Contains("SEComSvcListIteratorDisplayTransmitFrame::Execute failed! TransmitBufferFactoryGet"));
}

// A frame of a shared section is handed over when any of its viewers took it,
// whichever comes last.
TEST_F(ServiceListTest, TransmitFrameIsHandedOverWhenAnyViewerOfTheSectionTakesIt) {
  struct Case {
    bool firstTakes, secondTakes, handedOver;
  };
  const SEDisplayMonitorSection sent = Section(L"mon");
  m_List.Insert(&m_A, Section(L"mon"));
  m_List.Insert(&m_B, Section(L"mon"));
  // Which of the two services is visited first depends on their addresses. With both mixed cases,
  // one of them has the refusing viewer last, and that refusal must not wipe out the earlier
  // success.
  for (const Case& c : {Case{true, false, true}, Case{false, true, true}, Case{true, true, true},
                        Case{false, false, false}}) {
    SCOPED_TRACE(std::to_string(c.firstTakes) + " " + std::to_string(c.secondTakes));
    m_A.submitSucceeds = c.firstTakes;
    m_B.submitSucceeds = c.secondTakes;
    // A new iterator for each case, so that a frame taken in one case can't count in the next.
    SEComSvcListIteratorDisplayTransmitFrame frame(sent, nullptr, 7680, _RECT{0, 0, 64, 64});
    m_List.Iterate(frame, false);
    EXPECT_EQ(frame.ResultGet(), c.handedOver);
  }
}

TEST_F(ServiceListTest, VisibilityFailuresAreTracedAndSkipped) {
  m_List.Insert(&m_A, Section(L"mon"));
  m_List.Insert(&m_B, Section(L"MON"));
  m_List.Insert(&m_C, Section(L"other"));
  // Needs just the monitor's name, compared without regard to case, so MON is reached as well.
  SEComSvcListIteratorDisplayTransmitVisibility visible(L"mon", 1, 2);
  m_List.Iterate(visible, false);
  EXPECT_EQ(std::vector<std::string>{"visibility 1 2"}, m_A.Sent());
  EXPECT_EQ(std::vector<std::string>{"visibility 1 2"}, m_B.Sent());
  EXPECT_TRUE(m_C.Sent().empty());

  LogCapture capture;
  m_A.factoryAvailable = false;
  m_B.createSucceeds = false;
  m_List.Iterate(visible, false);
  EXPECT_TRUE(capture.Contains("SEComSvcListIteratorDisplayTransmitVisibility::Execute failed! TransmitBufferFactoryGet"));
  EXPECT_TRUE(capture.Contains("SEComSvcListIteratorDisplayTransmitVisibility::Execute failed! pFactory->CreateVisibility"));
  // The one message is from the first walk: neither the missing factory nor the failed creation
  // let anything through, and a failure at one service didn't keep the walk from the other.
  EXPECT_EQ(1u, m_A.Sent().size());
  EXPECT_EQ(1u, m_B.Sent().size());
  // The factory has to work again, or the walk would end there and not reach the refused submit.
  m_A.factoryAvailable = true;
  m_A.submitSucceeds = false;
  m_List.Iterate(visible, false);
  EXPECT_TRUE(capture.Contains("SEComSvcListIteratorDisplayTransmitVisibility::Execute failed! TransmitBufferSubmit viewer-a"));
}

TEST_F(ServiceListTest, FragmentResetSkipsBrowserViewers) {
  // Its section matches the name, so it is skipped for the kind of connection these arguments give
  // it and not for its section.
  FakeCommServiceDesktop browser(L"browser", 1, 1);
  m_List.Insert(&m_A, Section(L"mon"));
  m_List.Insert(&browser, Section(L"mon"));
  SEComSvcListIteratorDisplayTransmitFragmentReset reset(L"mon");
  m_List.Iterate(reset, false);
  EXPECT_EQ(std::vector<std::string>{"fragment reset"}, m_A.Sent());
  EXPECT_TRUE(browser.Sent().empty());
  LogCapture capture;
  m_A.fragmentResetSucceeds = false;
  m_List.Iterate(reset, false);
  EXPECT_TRUE(capture.Contains(
      "SEComSvcListIteratorDisplayTransmitFragmentReset::Execute failed! TransmitFragmentReset viewer-a"));
}

TEST_F(ServiceListTest, ErrorsFlowControlAndDisconnect) {
  m_List.Insert(&m_A, Section(L"mon", 1280, 720));
  m_List.Insert(&m_B, Section(L"mon", 1920, 1080));
  m_List.Insert(&m_C, Section(L"other"));
  const SEDisplayMonitorSection small = Section(L"mon", 1280, 720);

  // Given a section, the error goes to viewers whose settings equal it, here the 1280x720 one.
  // Without a section, as in the next iterator, the name is enough and both viewers of the monitor
  // get it.
  SEComSvcListIteratorDisplayTransmitError toSection(4, L"mon", small);
  m_List.Iterate(toSection, false);
  SEComSvcListIteratorDisplayTransmitError toMonitor(1, L"mon");
  m_List.Iterate(toMonitor, false);
  EXPECT_EQ((std::vector<std::string>{"error 4", "error 1"}), m_A.Sent());
  EXPECT_EQ(std::vector<std::string>{"error 1"}, m_B.Sent());
  LogCapture capture;
  m_B.transmitErrorSucceeds = false;
  m_List.Iterate(toMonitor, false);
  EXPECT_TRUE(capture.Contains("SEComSvcListIteratorDisplayTransmitError::Execute failed! TransmitDisconnectRequest viewer-b"));

  SEComSvcListIteratorDisplayFlowControlStart start(L"mon", small);
  SEComSvcListIteratorDisplayFlowControlWait wait(L"MON", small);
  // Start and wait take a section and so skip the 1920x1080 viewer, while reset goes by name and
  // reaches both.
  SEComSvcListIteratorDisplayFlowControlReset reset(L"mon");
  m_List.Iterate(start, false);
  m_List.Iterate(wait, false);
  m_List.Iterate(reset, false);
  EXPECT_EQ(1, m_A.flowControlStarts);
  EXPECT_EQ(1, m_A.flowControlWaits);
  EXPECT_EQ(0, m_B.flowControlStarts + m_B.flowControlWaits);
  EXPECT_EQ(1, m_A.flowControlResets);
  EXPECT_EQ(1, m_B.flowControlResets);
  EXPECT_EQ(0, m_C.flowControlResets);

  SEComSvcListIteratorDisplayDisconnect disconnect(L"mon");
  m_List.Iterate(disconnect, false);
  EXPECT_EQ(1, m_A.disconnects);
  EXPECT_EQ(1, m_B.disconnects);
  EXPECT_EQ(0, m_C.disconnects);
  // Disconnecting acts on the services and leaves their entries in the list; removing them is a
  // separate step.
  EXPECT_EQ(3u, m_List.CountItemsGet());
}

TEST_F(ServiceListTest, ResolutionFollowsTheClientsOwnSection) {
  m_List.Insert(&m_A, Section(L"viewer-a", 1920, 1080));
  // The section's name differs from this service's identification, so the resize must pass it by
  // even though the name is the one asked for.
  m_List.Insert(&m_B, Section(L"viewer-a", 1920, 1080));  // a section of a's monitor, not b's own
  SEUtilDebugLevelSet(16, 0, nullptr);
  LogCapture capture;
  // The trace shows the size as requested, 1281x721. The stored width is made even, 1280, while
  // the odd height of 721 is kept.
  SEComSvcListIteratorDisplayUnassignedUpdateResolution resize(L"viewer-a", 1281, 721);
  m_List.Iterate(resize, true);
  EXPECT_TRUE(resize.IsChanged());
  EXPECT_TRUE(capture.Contains(
      "SEComSvcListIteratorDisplayUnassignedUpdateResolution::Execute viewer-a Old:1920x1080 New:1281x721"));
  SEDisplayMonitorSection out;
  ASSERT_TRUE(m_List.Remove(&m_A, &out));
  EXPECT_EQ(1280, out.Width);
  EXPECT_EQ(721, out.Height);
  ASSERT_TRUE(m_List.Remove(&m_B, &out));
  EXPECT_EQ(1920, out.Width);

  // The same odd size again is no change.
  m_List.Insert(&m_A, Section(L"viewer-a", 1280, 721));
  // The request is compared after its width is made even: 1281 becomes 1280, which equals the
  // stored width, so nothing counts as changed.
  SEComSvcListIteratorDisplayUnassignedUpdateResolution again(L"viewer-a", 1281, 721);
  m_List.Iterate(again, true);
  EXPECT_FALSE(again.IsChanged());
}

TEST_F(ServiceListTest, UpdateEncoder) {
  SEDisplayMonitorSection enforced = Section(L"mon");
  enforced.EncodingEnforced = true;
  m_List.Insert(&m_A, Section(L"mon"));
  m_List.Insert(&m_B, enforced);
  m_List.Insert(&m_C, Section(L"mon", 800, 600));
  LogCapture capture;
  // Three entries, three outcomes: the equal section gets type 5, the enforced one keeps type 4
  // and is traced, and the 800x600 one is a different section and stays as it was.
  SEComSvcListIteratorDisplayUpdateEncoder toH264(Section(L"mon"), 5);
  m_List.Iterate(toH264, true);
  EXPECT_TRUE(toH264.IsChanged());
  EXPECT_EQ(1u, capture.Lines("SEComSvcListIteratorDisplayUpdateEncoder::Execute failed! Ignoring new type:5 due to "
                              "enforced encoding type:4")
                    .size());
  SEDisplayMonitorSection out;
  m_List.Remove(&m_A, &out);
  EXPECT_EQ(5, out.EncodingType);
  // The switch to type 5 changes more than the type: the fragment count drops from 4 to 1 and
  // UpdateRects is off.
  EXPECT_EQ(1, out.FragmentCount);
  EXPECT_FALSE(out.UpdateRects);
  m_List.Remove(&m_B, &out);
  EXPECT_EQ(4, out.EncodingType);
  m_List.Remove(&m_C, &out);
  EXPECT_EQ(4, out.EncodingType);  // another section of the monitor

  // Reading the value through Remove took the entry out, so it has to be inserted again.
  m_List.Insert(&m_C, Section(L"mon", 800, 600));
  // Given just a name, the iterator takes in sections of the monitor whatever their size. The
  // entry already has type 4, so this is no change; type 5 below is one.
  SEComSvcListIteratorDisplayUpdateEncoder same(L"mon", 4);
  m_List.Iterate(same, true);
  EXPECT_FALSE(same.IsChanged());
  SEComSvcListIteratorDisplayUpdateEncoder byName(L"MON", 5);
  m_List.Iterate(byName, true);
  EXPECT_TRUE(byName.IsChanged());
}

TEST_F(ServiceListTest, UpdateSectionMovesTheConnection) {
  SEDisplayMonitorSection own = Section(L"viewer-a", 1920, 1080);
  own.Subsampling = 2;
  own.EncodingEnforced = true;
  m_List.Insert(&m_A, own);
  m_List.Insert(&m_B, Section(L"viewer-b"));
  SEDisplayMonitorSectionSettings record;
  // A width of 0 means no new width, so the stored 1920 stays. Height, offset, rotation and
  // quality are taken over from the record.
  record.Width = 0;
  record.Height = 541;
  record.OffsetX = 960;
  record.Rotation = 90;
  record.Quality = 50;
  // Differs from the entry's own 2, to show that subsampling stays with the connection; the
  // enforced encoding stays as well.
  record.Subsampling = 7;
  // The first text selects the client by its identification, ignoring case; the second becomes the
  // name of its section.
  SEComSvcListIteratorDisplayUpdateSection update(L"VIEWER-A", L"Wall0", record);
  m_List.Iterate(update, true);
  EXPECT_TRUE(update.IsChanged());
  SEDisplayMonitorSection out;
  m_List.Remove(&m_A, &out);
  EXPECT_EQ(L"Wall0", out.NameGet());
  EXPECT_EQ(1920, out.Width);
  EXPECT_EQ(541, out.Height);
  EXPECT_EQ(960, out.OffsetX);
  EXPECT_EQ(90, out.Rotation);
  EXPECT_EQ(50, out.Quality);
  EXPECT_EQ(2, out.Subsampling);
  EXPECT_TRUE(out.EncodingEnforced);
  m_List.Remove(&m_B, &out);
  EXPECT_EQ(L"viewer-b", out.NameGet());
}

TEST(DisplayMonitorSection, SettingsAndInit) {
  SEDisplayMonitorSection a = Section(L"Mon", 1281, 720, 4);
  EXPECT_EQ(1280, a.Width);
  SEDisplayMonitorSection b = Section(L"mon", 1280, 720, 1);
  // Neither this flag nor the fragment count, 4 against 1, takes part in SettingsEqual.
  // UpdateRects does, as the next check shows.
  b.EncodingEnforced = true;
  EXPECT_TRUE(a.SettingsEqual(b));
  b.UpdateRects = true;
  EXPECT_FALSE(a.SettingsEqual(b));
  EXPECT_TRUE(a.NameEquals(L"MON"));
  // Case is ignored but spaces are not: a trailing one makes a different name.
  EXPECT_FALSE(a.NameEquals(L"Mon "));

  FakeCommServiceDesktop client(L"tablet-1");
  // The first entry is the one used, with its width made even: 1281x801 is stored as 1280x801.
  client.resolutions = {{1281, 801}, {640, 480}};
  client.encodingType = 5;
  client.encodingEnforced = true;
  client.quality = 70;
  client.subsampling = 2;
  SEDisplayMonitorSection section(L"stale");
  // Set beforehand together with the stale name to show that SectionInit resets old contents and
  // doesn't just fill in what the client supplies.
  section.Brightness = 9;
  section.SectionInit(&client, false);
  EXPECT_EQ(L"tablet-1", section.NameGet());
  EXPECT_EQ(1280, section.Width);
  EXPECT_EQ(801, section.Height);
  EXPECT_EQ(0, section.Brightness);
  EXPECT_EQ(70, section.Quality);
  EXPECT_EQ(2, section.Subsampling);
  EXPECT_EQ(5, section.EncodingType);
  EXPECT_TRUE(section.EncodingEnforced);
  // Type 5 goes with a single fragment here too, as when the encoder is switched.
  EXPECT_EQ(1, section.FragmentCount);
  EXPECT_FALSE(section.UpdateRects);
}

// The result is 0 even though 7 is passed as the last argument.
TEST(PLSRegistry, ReadsNothing) { EXPECT_EQ(0u, PLSRegistryDwordGet(nullptr, L"Software\\x", L"Value", 7)); }

TEST(ServiceListDisplay, LoopLookUps) {
  FakeCommServiceDesktop a(L"viewer-a");
  FakeCommServiceDesktop b(L"viewer-b");
  SEListCommServicesDisplay list;
  list.Insert(&a, Section(L"viewer-a", 1280, 720));
  list.Insert(&b, Section(L"Wall0"));

  // DisplayFind does the walk itself and hands back the finished iterator, so the results can be
  // read at once.
  auto byId = list.DisplayFind(L"VIEWER-A", true);
  ItsviewServerCommServiceDesktop* found = nullptr;
  std::wstring name;
  ASSERT_TRUE(byId->ResultGet(&found));
  EXPECT_EQ(&a, found);
  EXPECT_TRUE(byId->ResultSectionNameGet(name));
  EXPECT_EQ(L"viewer-a", name);
  EXPECT_EQ(1280, byId->ResultSettingsGet()->Width);

  auto none = list.DisplayFind(L"wall0", true);
  found = nullptr;
  EXPECT_FALSE(none->ResultGet(&found));
  EXPECT_EQ(nullptr, found);
  EXPECT_FALSE(none->ResultSectionNameGet(name));
  // The name still held viewer-a from the search before, so a miss clears it. The service pointer,
  // by contrast, is left as it was.
  EXPECT_EQ(L"", name);
  // Even after a miss there are settings to point to, with a width of 0, so this use needs no null
  // check.
  EXPECT_EQ(0, none->ResultSettingsGet()->Width);
  auto byName = list.DisplayFind(L"wall0", false);
  EXPECT_TRUE(byName->ResultGet(&found));
  EXPECT_EQ(&b, found);

  std::wstring sectionName = L"untouched";
  // This Enumerate hands out the section's name instead of the whole section. Past the end it
  // returns null and leaves the text alone.
  EXPECT_EQ(nullptr, list.Enumerate(2, &sectionName));
  EXPECT_EQ(L"untouched", sectionName);
  ItsviewServerCommServiceDesktop* first = list.Enumerate(0, &sectionName);
  EXPECT_EQ(first == &a ? L"viewer-a" : L"Wall0", sectionName);
  EXPECT_TRUE(list.DisplayMonitorShown(L"WALL0"));
  // viewer-b is connected, but its section is Wall0: what counts is the name of the section shown,
  // not who is viewing.
  EXPECT_FALSE(list.DisplayMonitorShown(L"viewer-b"));
  EXPECT_EQ(2u, list.CountItemsGet());
}

}  // namespace
