/*
 * Plays the viewer's side of a layer-5 connection over a raw socket: it builds the identification
 * and later messages as bytes, sends them whole, and reads replies or waits for the far end to
 * close. Reads and the wait for the close fix one deadline on entry and pass it to each poll, so
 * data that trickles in can't stretch the timeout.
 */
#include "L5TestViewer.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Waits until the socket has data or an end to report; false at the deadline.
bool ReadableWait(int socket, Deadline deadline) {
  for (;;) {
    // Worked out anew on each pass, so a poll cut short by a signal resumes with the time left,
    // not the full wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{socket, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // poll also reports a hang-up or socket error, so the recv that follows gets to see the end.
    return ready > 0;
  }
}

// Writes each unit low byte first: 0x00E9 becomes E9 00. Text beyond the field is cut off, and a
// shorter one leaves the rest of the field as it was.
void TextPut(std::vector<uint8_t>& payload, size_t offset, size_t units, const std::u16string& text) {
  for (size_t i = 0; i < units && i < text.size(); ++i) {
    payload[offset + 2 * i] = static_cast<uint8_t>(text[i]);
    payload[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

}  // namespace

SmplHeader L5TestIdentification::HeaderBuild() const {
  SmplHeader header;
  header.Clear();
  header.U32Set(0x04, payloadCount);
  header.U32Set(0x08, versionMajor);
  header.U32Set(0x0C, versionMinor);
  header.U32Set(0x10, static_cast<uint32_t>(clientType));
  header.U32Set(0x14, static_cast<uint32_t>(osType));
  header.U32Set(0x18, compressionTypeLegacy);
  header.U32Set(0x1C, subsamplingLegacy);
  header.U32Set(0x20, compressionQuality);
  header.U16Set(0x24, static_cast<uint16_t>(compressionType));
  header.U16Set(0x26, clientFlags);
  header.U16Set(0x2C, static_cast<uint16_t>(framesPerSecondCode));
  header.U16Set(0x2E, featureFlags);
  header.U32Set(0x30, static_cast<uint32_t>(resolutions.size()));
  // The header has room for nine pairs: index 8 puts its values at 0x54 and 0x78, just before the
  // fields at 0x58 and 0x7C. The count above is the list's full size, even beyond nine.
  for (size_t i = 0; i < resolutions.size() && i < 9; ++i) {
    header.U32Set(0x34 + 4 * i, resolutions[i].first);
    header.U32Set(0x58 + 4 * i, resolutions[i].second);
  }
  header.U16Set(0x7C, static_cast<uint16_t>(identificationWord1));
  header.U16Set(0x7E, identificationWord2);
  return header;
}

std::vector<uint8_t> L5TestIdentification::PayloadBuild() const {
  // 39 units take 78 bytes, so the name starts at 78; its 128 units take 256 more, which makes
  // 334. A text that fills its field has no closing zero.
  std::vector<uint8_t> payload(334, 0);
  TextPut(payload, 0, 39, deviceIdentification);
  TextPut(payload, 78, 128, deviceName);
  return payload;
}

std::vector<uint8_t> L5TestIdentification::BytesBuild() const {
  const SmplHeader header = HeaderBuild();
  std::vector<uint8_t> bytes(header.Bytes, header.Bytes + sizeof(header.Bytes));
  const std::vector<uint8_t> payload = PayloadBuild();
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

SmplHeader L5TestMessageBuild(uint32_t type, std::initializer_list<std::pair<size_t, uint32_t>> words) {
  SmplHeader header;
  header.Clear();
  header.U32Set(0x00, type);
  for (const auto& [offset, value] : words) header.U32Set(offset, value);
  return header;
}

bool L5TestWrite(int socket, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // Without MSG_NOSIGNAL, a write after the far end has closed would raise SIGPIPE and end the
    // test process.
    const ssize_t result = send(socket, bytes, size, MSG_NOSIGNAL);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    bytes += result;
    size -= static_cast<size_t>(result);
  }
  return true;
}

bool L5TestWriteHeader(int socket, const SmplHeader& header) {
  return L5TestWrite(socket, header.Bytes, sizeof(header.Bytes));
}

// On false the buffer may already hold the first part of the data.
bool L5TestRead(int socket, void* data, size_t size, int timeoutMs) {
  auto* bytes = static_cast<uint8_t*>(data);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    if (!ReadableWait(socket, deadline)) return false;
    const ssize_t result = recv(socket, bytes, size, 0);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    bytes += result;
    size -= static_cast<size_t>(result);
  }
  return true;
}

bool L5TestWaitClosed(int socket, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t scratch[4096];
  for (;;) {
    if (!ReadableWait(socket, deadline)) return false;
    // Pending data is read and dropped, since the end shows up only behind it. An error such as a
    // reset counts as closed too.
    const ssize_t result = recv(socket, scratch, sizeof(scratch), MSG_DONTWAIT);
    if (result == 0 || (result < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}
