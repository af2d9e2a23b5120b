/*
 * Asks for a server with one UDP datagram and decodes the fixed-size reply. ViewerDiscover sends
 * and waits, then hands the received bytes to ViewerDiscoveryReplyDecode, which needs no socket
 * and can be used alone.
 */
#include "ViewerDiscovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "ViewerSocket.h"

namespace {

// Little-endian, whatever the host's byte order; the caller must ensure that offset + 3 lies
// within the buffer.
uint32_t U32At(const uint8_t* bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Three bytes are enough for any 16-bit unit: 0x20AC becomes E2 82 AC.
void Utf8Append(std::string& text, uint32_t unit) {
  if (unit < 0x80) {
    text += static_cast<char>(unit);
  } else if (unit < 0x800) {
    text += static_cast<char>(0xC0 | unit >> 6);
    text += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | unit >> 12);
    text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

}  // namespace

bool ViewerDiscoveryReplyDecode(const uint8_t* bytes, size_t size, ViewerDiscoveryReply& reply) {
  if (size != VIEWER_DISCOVERY_REPLY_SIZE) return false;
  reply = ViewerDiscoveryReply{};
  // The name fills offsets 0x000 to 0x0FF and ends at a zero unit or after 128 units. A name byte
  // 0xC3 arrives as 0xFFC3, and its low byte restores C3.
  for (size_t i = 0; i < 128; ++i) {
    const uint32_t unit = bytes[2 * i] | bytes[2 * i + 1] << 8;
    if (unit == 0) break;
    // The server widens each byte of its host name with its sign, so units
    // from 0xFF80 up are the bytes of a multi-byte name.
    if (unit >= 0xFF80)
      reply.host += static_cast<char>(unit & 0xFF);
    else
      Utf8Append(reply.host, unit);
  }
  // The fields sit at fixed offsets; the bytes at 0x10C and from 0x11C on are not decoded.
  reply.reserved100 = U32At(bytes, 0x100);
  reply.port = static_cast<uint16_t>(bytes[0x104] | bytes[0x105] << 8);
  reply.value108 = U32At(bytes, 0x108);
  reply.versionMajor = U32At(bytes, 0x110);
  reply.versionMinor = U32At(bytes, 0x114);
  reply.flags = U32At(bytes, 0x118);
  reply.encrypted = (reply.flags & 0x10) != 0;
  return true;
}

bool ViewerDiscover(const std::string& address, uint16_t port, int timeoutMs, ViewerDiscoveryReply& reply) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return false;
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udp < 0) return false;
  const int on = 1;
  // Without this option the system refuses to send to a broadcast address.
  setsockopt(udp, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  bool decoded = false;
  if (sendto(udp, VIEWER_DISCOVERY_REQUEST, std::strlen(VIEWER_DISCOVERY_REQUEST), 0,
             reinterpret_cast<sockaddr*>(&target), sizeof(target)) >= 0 &&
      ViewerSocketReadableWait(udp, timeoutMs)) {
    // Larger than a reply, so that an overlong datagram keeps a wrong size and is rejected instead
    // of being cut to fit. Only the first datagram is examined, even if time is left.
    uint8_t bytes[1024];
    const ssize_t got = recv(udp, bytes, sizeof(bytes), 0);
    decoded = got > 0 && ViewerDiscoveryReplyDecode(bytes, static_cast<size_t>(got), reply);
  }
  close(udp);
  return decoded;
}
