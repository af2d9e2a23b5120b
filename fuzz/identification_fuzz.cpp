// The first bytes a viewer sends: the plain transport reads the identification
// (header, header check, payload) from a loopback TCP connection, the receiver's
// validation judges it, and a display service derives its values from it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "L4L5IdentificationData.h"
#include "L4Loopback.h"
#include "L4SocketTcpConnected.h"
#include "L5CommServiceDesktop.h"
#include "L5CommunicationServiceCore.h"
#include "L5Protocol.h"
#include "PLSSettingsCommL5.h"
#include "PLUtf.h"

namespace {

// One listener serves the whole process. It is bound with port 0, so the system picks a free port,
// and getsockname then writes that port into g_Address, which is where LoopbackPairOpen connects.
int g_Listener = -1;
sockaddr_in g_Address{};

// A connected pair on loopback; the viewer end leaves with a reset, so no
// connection lingers in TIME_WAIT. Other programs on the machine may hold
// every free port for a moment: a few tries before giving up. A connect that
// the fuzzer's timer signal interrupts goes on in the background.
void LoopbackPairOpen(int& viewer, int& server) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    viewer = socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(viewer >= 0);
    int error = connect(viewer, reinterpret_cast<sockaddr*>(&g_Address), sizeof g_Address) == 0 ? 0 : errno;
    // A second connect on an interrupted socket would report that the first is still under way.
    // Waiting until the socket is writable and then reading SO_ERROR gives the real outcome: 0
    // leads on to accept, another value to the next attempt.
    if (error == EINTR) {
      pollfd writable{viewer, POLLOUT, 0};
      while (poll(&writable, 1, -1) < 0 && errno == EINTR) {
      }
      socklen_t length = sizeof error;
      FUZZ_CHECK(getsockopt(viewer, SOL_SOCKET, SO_ERROR, &error, &length) == 0);
    }
    if (error == 0) {
      // The connection already waits in the listener's queue, so one thread can hold both ends
      // without a deadlock.
      while ((server = accept(g_Listener, nullptr, nullptr)) < 0 && errno == EINTR) {
      }
      FUZZ_CHECK(server >= 0);
      return;
    }
    std::fprintf(stderr, "loopback connect failed: %s\n", std::strerror(error));
    // Each attempt uses a fresh socket. With 100 attempts and 50 ms after each failure, the pauses
    // add up to about 5 seconds before the abort.
    close(viewer);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::abort();
}

void ViewerReset(int viewer) {
  // Linger switched on with a time of zero makes close drop the connection at once with a reset
  // instead of the normal closing handshake.
  const linger reset{1, 0};
  setsockopt(viewer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(viewer);
}

// What a display service makes of a validated identification.
void DerivedValuesCheck(L4L5IdentificationData& record) {
  auto* core = new L5CommunicationServiceCore(nullptr, u"127.0.0.1:1", nullptr, &PLSSettingsCommL5::Instance());
  auto* desktop = new L5CommServiceDesktop(core, L4ConnectionKindTcp, record.DeviceIdentificationGet(), L"",
                                           record.HeaderRecordGet(), 10000, 15000, 30000, 2, 3000);
  const int32_t count = desktop->ResolutionCountGet();
  FUZZ_CHECK(count >= 0 && static_cast<uint32_t>(count) <= IDENTIFICATION_COUNT_RESOLUTIONS_MAX);
  // The loop goes one past the largest count, so even a full list is asked for an index it does
  // not have. With a count of 3, indexes 0 to 2 must give sizes and all later ones -1 for both
  // values.
  for (uint32_t index = 0; index <= IDENTIFICATION_COUNT_RESOLUTIONS_MAX; ++index) {
    const int32_t width = desktop->ResolutionWidthGet(index);
    const int32_t height = desktop->ResolutionHeightGet(index);
    if (index >= static_cast<uint32_t>(count)) {
      FUZZ_CHECK(width == -1 && height == -1);
      continue;
    }
    // Only the width must be even: 1366 x 765 passes, 1365 x 768 does not.
    FUZZ_CHECK(width >= 64 && width <= 8192 && width % 2 == 0);
    FUZZ_CHECK(height >= 64 && height <= 8192);
  }
  int32_t encodingType = 0, quality = 0, subsampling = 0, fragmentCount = 0;
  bool enforced = false, updateRectangles = false;
  desktop->EncoderSettingsGet(encodingType, enforced, quality, subsampling);
  FUZZ_CHECK(encodingType == 1 || encodingType == 3 || encodingType == 4 || encodingType == 5);
  // Takes the encoding type that EncoderSettingsGet has just filled in, so the two calls must stay
  // in this order.
  desktop->FragmentSettingsGet(encodingType, fragmentCount, updateRectangles);
  FUZZ_CHECK(fragmentCount == 1 || fragmentCount == 4);
  int32_t connectionType = 0, osType = 0;
  desktop->CommonGet()->ConnectionInfoGet(connectionType, osType);
  FUZZ_CHECK(osType >= 0 && osType < 5);
  delete desktop;  // releases the core
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzTraceCommunicationOn();
  g_Listener = socket(AF_INET, SOCK_STREAM, 0);
  g_Address.sin_family = AF_INET;
  g_Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof g_Address;
  FUZZ_CHECK(bind(g_Listener, reinterpret_cast<sockaddr*>(&g_Address), sizeof g_Address) == 0);
  FUZZ_CHECK(listen(g_Listener, 4) == 0);
  FUZZ_CHECK(getsockname(g_Listener, reinterpret_cast<sockaddr*>(&g_Address), &length) == 0);
  return 0;
}

// Each input gets its own connection. The expected outcome is worked out from the raw bytes and
// compared with what the transport reports; later checks run only on a record that was received.
// Returning -1 tells libFuzzer to keep the input out of its corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // More than the socket buffers hold would block the writer; the record is 462 bytes.
  if (size > 4096) return -1;
  int viewer = -1, server = -1;
  LoopbackPairOpen(viewer, server);
  FUZZ_CHECK(L4TestSendAll(viewer, data, size));
  // The end of the stream lets a read of a short input finish instead of waiting for bytes that
  // never come.
  shutdown(viewer, SHUT_WR);

  auto* transport = new L4SocketTcpConnected();
  FUZZ_CHECK(transport->Attach(server));
  L4L5IdentificationData record;
  const bool received = transport->ReceiveIdentification(&record);
  ViewerReset(viewer);
  delete transport;

  SmplHeader sent;
  std::memcpy(sent.Bytes, data, size < SMPL_HEADER_SIZE ? size : SMPL_HEADER_SIZE);
  // The size test comes first, so the fields of a partly filled header are never read.
  const bool headerValid = size >= SMPL_HEADER_SIZE && sent.HeaderTypeGet() == 0 &&
                           sent.CountbyteDataFollowingHeaderGet() == IDENTIFICATION_PAYLOAD_SIZE;
  // Checks both directions: a good record must not be refused, nor a bad one accepted. With a
  // valid header, 461 bytes must fail, while 462 or more must succeed, as extra bytes do not
  // matter.
  FUZZ_CHECK(received == (headerValid && size >= SMPL_HEADER_SIZE + IDENTIFICATION_PAYLOAD_SIZE));
  if (!received) return 0;
  FUZZ_CHECK(std::memcmp(record.HeaderGet(), data, SMPL_HEADER_SIZE) == 0);
  FUZZ_CHECK(std::memcmp(record.PayloadGet(), data + SMPL_HEADER_SIZE, IDENTIFICATION_PAYLOAD_SIZE) == 0);

  ItsviewCommLayer4IdentificationData* clone = record.Clone();
  FUZZ_CHECK(std::memcmp(clone->HeaderGet(), record.HeaderGet(), SMPL_HEADER_SIZE) == 0);
  FUZZ_CHECK(std::memcmp(clone->PayloadGet(), record.PayloadGet(), IDENTIFICATION_PAYLOAD_SIZE) == 0);
  // The clone goes back through the record rather than being deleted here, so it must not be used
  // after this line.
  record.CloneRelease(clone);

  // These length limits must hold for every received record, including those the validation below
  // refuses.
  const std::wstring deviceIdentification = record.DeviceIdentificationGet();
  FUZZ_CHECK(deviceIdentification.size() <= IDENTIFICATION_DEVICE_IDENTIFICATION_UNITS);
  FUZZ_CHECK(record.DeviceNameGet().size() <= IDENTIFICATION_DEVICE_NAME_UNITS);

  const SmplHeader& header = record.HeaderRecordGet();
  // A refusal is no failure here; the block only states what an accepted record guarantees.
  if (L5Protocol::PacketIdentificationValidate(&header, record.PayloadGet())) {
    FUZZ_CHECK(!deviceIdentification.empty());
    FUZZ_CHECK(header.U32Get(IDENTIFICATION_OFFSET_PROTOCOL_VERSION_MAJOR) == 4);
    const uint32_t minor = header.U32Get(IDENTIFICATION_OFFSET_PROTOCOL_VERSION_MINOR);
    FUZZ_CHECK(minor == 7 || minor == 8);
    FUZZ_CHECK(header.U32Get(IDENTIFICATION_OFFSET_CLIENT_TYPE) < 4);
    FUZZ_CHECK(header.U32Get(IDENTIFICATION_OFFSET_OS_TYPE) < 5);
    // Texts the preferences file and the logs can hold as they are.
    for (const std::wstring& text : {deviceIdentification, record.DeviceNameGet()}) {
      // Control codes below 0x20 and from 0x7F to 0x9F must not occur, so 0x7E and 0xA0 are the
      // nearest values allowed around the second range.
      for (const wchar_t character : text)
        FUZZ_CHECK(character >= 0x20 && (character < 0x7F || character > 0x9F) && character != 0xFFFE &&
                   character != 0xFFFF);
      std::string utf8;
      // The range test alone would let a lone surrogate such as 0xD800 pass, so the conversion has
      // to succeed as well.
      FUZZ_CHECK(PLUtilWideToUtf8(text.c_str(), utf8));
    }
    DerivedValuesCheck(record);
  }

  // Asked before SpeakerClientTypeApply, then compared with the client type in the header after
  // it: the two must agree, for refused records too.
  const bool speaker = record.IsSpeakerClient();
  record.SpeakerClientTypeApply();
  FUZZ_CHECK(speaker == (header.U32Get(IDENTIFICATION_OFFSET_CLIENT_TYPE) == L5_CLIENT_TYPE_SPEAKER));
  return 0;
}
