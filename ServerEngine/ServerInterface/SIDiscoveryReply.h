#pragma once
// The 308-byte answer to a viewer's discovery request.
#include <array>
#include <cstdint>
#include <string>

#include "ItsviewCommConnectorL5.h"

using SIDiscoveryReply = std::array<uint8_t, L5_DISCOVERY_REPLY_SIZE>;

// hostName is UTF-8 (malformed bytes become U+FFFD); it is cut to 127 UTF-16
// units so that a zero unit always ends it.
SIDiscoveryReply SIDiscoveryReplyBuild(const std::string& hostName, uint16_t port, bool tlsEnabled);
// This machine's host name as the system reports it.
std::string SIDiscoveryHostNameGet();
