#pragma once
// Loopback sockets and a fixed identification record for the layer-4 tests.
#include <cstdint>
#include <string>
#include <vector>

#include "ItsviewCommLayer4IdentificationData.h"

// A blocking IPv4 TCP client connected to 127.0.0.1:port from the loopback
// address source (host byte order, 127.x.y.z); -1 on failure.
int L4TestConnect(uint16_t port, uint32_t source = 0x7F000001);
// True once the peer closed the connection (or reset it) within the limit;
// false while it stays open. Bytes the peer sends meanwhile are read and dropped.
bool L4TestClosedWithin(int socket, int limitMs);
// The local port of a socket in host byte order.
uint16_t L4TestLocalPort(int socket);
// Two connected TCP sockets over loopback: first the accepted (server) side.
bool L4TestSocketPair(int& server, int& client);
// Sends all bytes; false on error.
bool L4TestSendAll(int socket, const void* data, size_t length);
// Receives exactly length bytes; false when the peer closed first.
bool L4TestReceiveAll(int socket, void* data, size_t length);
// Makes the next close send a reset instead of an orderly end.
void L4TestLingerReset(int socket);

// An identification: 128-byte header (type 0, payload count 334) and payload.
std::vector<uint8_t> L4TestIdentificationBytes(uint32_t payloadCount = 334);

// A record that accepts a header of type 0 with count 334.
class L4TestIdentificationRecord : public ItsviewCommLayer4IdentificationData {
 public:
  uint32_t HeaderSizeGet() override { return 128; }
  uint8_t* HeaderGet() override { return m_Header; }
  uint32_t PayloadSizeGet() override { return 334; }
  uint8_t* PayloadGet() override { return m_Payload; }
  bool IsHeaderValid() override;
  bool IsSpeakerClient() override { return false; }
  void SpeakerClientTypeApply() override {}
  ItsviewCommLayer4IdentificationData* Clone() override { return nullptr; }
  void CloneRelease(ItsviewCommLayer4IdentificationData*) override {}

 private:
  uint8_t m_Header[128] = {15};
  uint8_t m_Payload[334] = {};
};
