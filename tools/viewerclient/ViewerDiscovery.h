#pragma once
// Finding a server: the request datagram and the decoded 308-byte reply.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t VIEWER_DISCOVERY_REPLY_SIZE = 308;
constexpr char VIEWER_DISCOVERY_REQUEST[] = "TESSAVIEW-NET-CLIENT";

struct ViewerDiscoveryReply {
  std::string host;  // UTF-8
  uint32_t reserved100 = 0;
  uint16_t port = 0;
  uint32_t value108 = 0;
  uint32_t versionMajor = 0;
  uint32_t versionMinor = 0;
  uint32_t flags = 0;
  bool encrypted = false;  // flag 0x10: connect with TLS
};

// False unless the bytes are a reply of the right size.
bool ViewerDiscoveryReplyDecode(const uint8_t* bytes, size_t size, ViewerDiscoveryReply& reply);
// Sends the request to address:port (a broadcast address is allowed) and
// waits for the first reply within the limit.
bool ViewerDiscover(const std::string& address, uint16_t port, int timeoutMs, ViewerDiscoveryReply& reply);
