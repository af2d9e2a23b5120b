/*
 * Builds services directly over a core whose threads do not run and compares their getters with
 * what follows from the viewer's identification: encoder choice, frame rate, resolutions, send
 * buffer and common values. It also checks the default settings and when a core counts as
 * identified. A service holds its core, so the order of letting go matters: the connection is
 * stopped first, which releases the transport, and the core goes with its last reference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "L5CommServiceDesktop.h"
#include "L5CommServiceSpeaker.h"
#include "L5CommunicationServiceCore.h"
#include "L5RecordingEvents.h"
#include "L5TestViewer.h"
#include "L5UtilDebugTrace.h"
#include "LogCapture.h"
#include "PLSSettingsCommL5.h"
#include "SocketPairTransport.h"

namespace {

// A display service built as the receiver builds it, over a core that never
// runs; the engine's removal releases both.
class DesktopUnderTest {
 public:
  // The numbers at the end repeat the default ping interval, timer period, connection time-out,
  // flow-control window and acknowledge time-out. SettingsConstants below checks those defaults,
  // so a change there has to be made here too.
  explicit DesktopUnderTest(const L5TestIdentification& identification, uint32_t kind = 1, bool encrypted = false)
      : m_pTransport(new SocketPairTransport(kind, encrypted)),
        m_pCore(new L5CommunicationServiceCore(m_pTransport, u"10.0.0.2:41000", &m_Events,
                                               &PLSSettingsCommL5::Instance())),
        m_pDesktop(new L5CommServiceDesktop(m_pCore, kind, L"ID", L"Name 10.0.0.2:41000",
                                            identification.HeaderBuild(), 10000, 15000, 45000, 2, 3000)) {}
  ~DesktopUnderTest() {
    // The stop comes first because it needs the core, which the deletion of the service releases.
    m_pDesktop->CommonGet()->Disconnect(false);
    delete m_pDesktop;
  }
  L5CommServiceDesktop* operator->() const { return m_pDesktop; }
  SocketPairTransport* TransportGet() const { return m_pTransport; }

 private:
  // Declared before the core, which is given its address, and so destroyed after the destructor
  // has stopped and removed the service.
  L5RecordingEvents m_Events;
  SocketPairTransport* m_pTransport;
  L5CommunicationServiceCore* m_pCore;
  L5CommServiceDesktop* m_pDesktop;
};

}  // namespace

TEST(L5ServicesTest, EncoderSettingsFromTheIdentification) {
  struct Case {
    uint16_t clientFlags;
    int16_t compressionType;
    uint32_t compressionLegacy;
    int32_t encodingType;
    bool enforced;
    int32_t subsampling;
    int32_t fragments;
  };
  // With client flags 1 the compression type decides: 4 and 5 both give encoding 5, but 5 does not
  // enforce it, while 0, 1, 2 and -1 give 1, 3, 4 and 4. With client flags 0 the legacy word
  // decides: 3 gives 4 and 0 gives 1, whatever the compression type says.
  for (const Case& c : {Case{1, 4, 0, 5, true, 2, 1}, Case{1, 5, 0, 5, false, 2, 1}, Case{1, 0, 3, 1, true, 2, 4},
                        Case{1, 1, 0, 3, true, 2, 4}, Case{1, 2, 0, 4, true, 2, 4}, Case{1, -1, 0, 4, true, 2, 4},
                        Case{0, 4, 3, 4, true, 1, 4}, Case{0, 5, 0, 1, true, 1, 4}}) {
    L5TestIdentification identification;
    identification.clientFlags = c.clientFlags;
    identification.compressionType = c.compressionType;
    identification.compressionTypeLegacy = c.compressionLegacy;
    // Differs from the 2 that newer viewers get, so the result shows whether the legacy field was
    // used.
    identification.subsamplingLegacy = 1;
    identification.compressionQuality = 66;
    DesktopUnderTest desktop(identification);
    int32_t type = 0, quality = 0, subsampling = 0, fragments = 0;
    bool enforced = false, rectangles = false;
    desktop->EncoderSettingsGet(type, enforced, quality, subsampling);
    EXPECT_EQ(type, c.encodingType) << c.clientFlags << "/" << c.compressionType << "/" << c.compressionLegacy;
    EXPECT_EQ(enforced, c.enforced);
    EXPECT_EQ(quality, 66);
    EXPECT_EQ(subsampling, c.subsampling);
    desktop->FragmentSettingsGet(type, fragments, rectangles);
    // Encoding 5 goes with one fragment, the other encodings with four.
    EXPECT_EQ(fragments, c.fragments);
    EXPECT_TRUE(rectangles);
  }
}

TEST(L5ServicesTest, FramesPerSecond) {
  // Codes 0 and 1 stand for 30 and 60 frames. Other codes are taken as the rate itself, even the
  // negative one.
  for (const auto& [code, rate] : std::vector<std::pair<int16_t, int32_t>>{{0, 30}, {1, 60}, {25, 25}, {-5, -5}}) {
    L5TestIdentification identification;
    identification.framesPerSecondCode = code;
    DesktopUnderTest desktop(identification);
    EXPECT_EQ(desktop->FramesPerSecondGet(), rate);
  }
}

TEST(L5ServicesTest, ResolutionsAreEvenAndBounded) {
  L5TestIdentification identification;
  // The width 1367 is rounded down to 1366 and the height 769 is kept. The next three are dropped
  // for a width of 32, a width of 9000 and a height of 63, and the last one moves up to index 1.
  identification.resolutions = {{1367, 769}, {32, 600}, {9000, 600}, {800, 63}, {3840, 2160}};
  DesktopUnderTest desktop(identification);
  ASSERT_EQ(desktop->ResolutionCountGet(), 2);
  EXPECT_EQ(desktop->ResolutionWidthGet(0), 1366);
  EXPECT_EQ(desktop->ResolutionHeightGet(0), 769);
  EXPECT_EQ(desktop->ResolutionWidthGet(1), 3840);
  EXPECT_EQ(desktop->ResolutionWidthGet(2), -1);
  EXPECT_EQ(desktop->ResolutionHeightGet(2), -1);
  // The largest index must count as out of range and not wrap round to a valid entry.
  EXPECT_EQ(desktop->ResolutionWidthGet(0xFFFFFFFF), -1);
  ASSERT_TRUE(desktop->ConnectionParametersSet(desktop.TransportGet()));
  EXPECT_EQ(desktop.TransportGet()->SendBufferSizeLastGet(), 3840 * 2160 * 4);
}

// A monitor's frame is at most 32 MiB: larger resolutions are passed over
// with their trace line, and the send buffer follows what is left.
TEST(L5ServicesTest, ResolutionsAboveTheFrameLimitArePassedOver) {
  LogCapture log;
  // The lines looked for below are failure traces, so this level has to be on before the service
  // is built.
  L5UtilDebugLevelSet(L5_TRACE_FAILURE, nullptr);
  L5TestIdentification identification;
  // At four bytes a pixel 4096x2048 comes to 33554432 bytes, exactly the limit, and is kept.
  // 4098x2048 comes to 33570816 and is passed over.
  identification.resolutions = {{8192, 8192}, {5120, 2880}, {3840, 2160}, {4096, 2048}, {4098, 2048}};
  {
    DesktopUnderTest desktop(identification);
    ASSERT_EQ(desktop->ResolutionCountGet(), 2);
    EXPECT_EQ(desktop->ResolutionWidthGet(0), 3840);
    EXPECT_EQ(desktop->ResolutionHeightGet(0), 2160);
    EXPECT_EQ(desktop->ResolutionWidthGet(1), 4096);
    ASSERT_TRUE(desktop->ConnectionParametersSet(desktop.TransportGet()));
    // This is 35389440 bytes, more than the limit for a frame. The limit applies to each
    // resolution and not to the buffer, which takes its width from one entry and its height from
    // the other.
    EXPECT_EQ(desktop.TransportGet()->SendBufferSizeLastGet(), 4096 * 2160 * 4);  // largest width by largest height
  }
  for (const char* size : {"8192x8192", "5120x2880", "4098x2048"})
    EXPECT_EQ(log.Lines(std::string("L5CommServiceDesktop::L5CommServiceDesktop failed! Resolution ") + size +
                        " above the frame limit of 33554432 bytes\n")
                  .size(),
              1u)
        << size;
  // When the list holds nothing but a resolution that is too large, no default takes its place and
  // the count is zero.
  identification.resolutions = {{8192, 8192}};
  DesktopUnderTest alone(identification);
  EXPECT_EQ(alone->ResolutionCountGet(), 0);
  L5UtilDebugLevelSet(0, nullptr);
}

TEST(L5ServicesTest, ResolutionCountBeyondTheEntries) {
  L5TestIdentification identification;
  identification.resolutions.assign(12, {1024, 768});  // the header keeps 9, the count says 12
  DesktopUnderTest desktop(identification);
  // The count must be cut to the entries that exist, or index 9 would read past the end of the
  // list.
  EXPECT_EQ(desktop->ResolutionCountGet(), 9);
  EXPECT_EQ(desktop->ResolutionWidthGet(8), 1024);
  EXPECT_EQ(desktop->ResolutionWidthGet(9), -1);
}

TEST(L5ServicesTest, EmptyResolutionListKeepsTheDefaultSendBuffer) {
  L5TestIdentification identification;
  identification.resolutions.clear();
  DesktopUnderTest desktop(identification);
  EXPECT_EQ(desktop->ResolutionCountGet(), 0);
  ASSERT_TRUE(desktop->ConnectionParametersSet(desktop.TransportGet()));
  EXPECT_EQ(desktop.TransportGet()->SendBufferSizeLastGet(), 0);  // never asked
  // The operation is still reserved, so an empty list leaves out the buffer size and nothing else.
  EXPECT_EQ(desktop.TransportGet()->ReservedOperationLastGet(), 3u);
}

TEST(L5ServicesTest, CommonPartValues) {
  L5TestIdentification identification;
  identification.osType = 4;
  // A negative first word and a second word above 32767 show that one is kept signed and the other
  // unsigned.
  identification.identificationWord1 = -2;
  identification.identificationWord2 = 0xBEEF;
  DesktopUnderTest desktop(identification, 1, true);
  ItsviewServerCommServiceIdentifiedCommon* common = desktop->CommonGet();
  int32_t connectionType = -1, osType = -1;
  common->ConnectionInfoGet(connectionType, osType);
  EXPECT_EQ(connectionType, 0);
  EXPECT_EQ(osType, 4);
  int16_t word1 = 0;
  uint16_t word2 = 0;
  common->IdentificationWordsGet(word1, word2);
  EXPECT_EQ(word1, -2);
  EXPECT_EQ(word2, 0xBEEF);
  EXPECT_TRUE(common->IsEncrypted());
  EXPECT_EQ(common->DeviceIdentificationGet(), L"ID");
  EXPECT_EQ(common->DeviceNameGet(), L"Name 10.0.0.2:41000");
  EXPECT_NE(common->TransmitBufferFactoryGet(), nullptr);
  // A null buffer is refused with false, so callers can pass on the result of a failed creation.
  EXPECT_FALSE(common->TransmitBufferSubmit(nullptr));
  EXPECT_EQ(desktop->CommonPartGet().FlowControlGet().WindowGet(), 2u);
  EXPECT_EQ(desktop->CommonPartGet().FlowControlGet().AcknowledgeTimeoutGet(), 3000u);
}

TEST(L5ServicesTest, EdidBlock) {
  DesktopUnderTest desktop(L5TestIdentification{});
  const uint8_t* edid = nullptr;
  int32_t length = 0;
  desktop->EdidGet(edid, length);
  ASSERT_EQ(length, 256);
  const uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(std::memcmp(edid, header, sizeof(header)), 0);
  EXPECT_EQ(edid[18], 1);
  EXPECT_EQ(edid[19], 3);
  // In an EDID block of 128 bytes the sum of the bytes must be a multiple of 256. The sum starts
  // from an unsigned int so that it is not cut to eight bits.
  EXPECT_EQ(std::accumulate(edid, edid + 128, 0u) % 256, 0u);
  // Compared without the modulo: a sum of zero over unsigned bytes means that the whole second
  // block is zero.
  EXPECT_EQ(std::accumulate(edid + 128, edid + 256, 0u), 0u);
}

TEST(L5ServicesTest, SettingsConstants) {
  ItsviewCommL5NativeSettings& settings = PLSSettingsCommL5::Instance();
  EXPECT_EQ(settings.FlowControlWindowGet(), 2);
  EXPECT_EQ(settings.FlowControlTimeoutGet(), 3000);
  EXPECT_EQ(settings.PingIntervalGet(), 10000);
  EXPECT_EQ(settings.ConnectionTimerPeriodGet(), 15000);
  // The time-out is three timer periods long.
  EXPECT_EQ(settings.ConnectionTimeoutGet(), 45000);
}

// A core is identified exactly while an identified service holds it: a service
// discarded before the engine took it (creation failed, or refused) leaves the
// core to the engine again, whatever identity it took.
TEST(L5ServicesTest, ACoreIsIdentifiedWhileItsServiceHoldsIt) {
  for (const bool speaker : {false, true}) {
    L5RecordingEvents events;
    auto* core = new L5CommunicationServiceCore(new SocketPairTransport(), u"10.0.0.2:41000", &events,
                                                &PLSSettingsCommL5::Instance());
    // Keeps the core alive when the service is deleted below; without it the check after the
    // deletion would read freed memory.
    core->AddRef();  // the receiver thread's reference
    core->IdentitySet(L"ID", L"Name 10.0.0.2:41000");
    // Taking an identity is not enough: the core counts as identified only once a service holds
    // it.
    EXPECT_FALSE(core->IsIdentified());
    L5TestIdentification identification;
    identification.clientType = speaker ? 3 : 0;
    const SmplHeader header = identification.HeaderBuild();
    // One branch is cast to the common base because the two classes have no pointer type in common
    // that the conditional could choose by itself.
    ItsviewServerCommServiceIdentifiedBase* service =
        speaker ? static_cast<ItsviewServerCommServiceIdentifiedBase*>(new L5CommServiceSpeaker(
                      core, 1, L"ID", L"Name 10.0.0.2:41000", header, 10000, 15000, 45000, 2, 3000))
                : new L5CommServiceDesktop(core, 1, L"ID", L"Name 10.0.0.2:41000", header, 10000, 15000, 45000, 2,
                                           3000);
    EXPECT_TRUE(core->IsIdentified()) << speaker;
    delete service;
    EXPECT_FALSE(core->IsIdentified()) << speaker;
    // Has to come before the release, which gives up the test's reference to the core.
    core->OperationStop(false);  // releases the transport
    core->Release();
  }
}
