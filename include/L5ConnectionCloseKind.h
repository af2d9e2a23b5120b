#pragma once
// How a viewer connection ended, reported to the engine with a close reason.
#include <cstdint>

enum L5ConnectionCloseKind : int32_t {
  L5_CLOSE_KIND_PEER_ERROR = 0,      // the viewer sent ERROR
  L5_CLOSE_KIND_LOCAL_ERROR = 1,     // the server sent ERROR, or a protocol failure
  L5_CLOSE_KIND_LOST = 2,            // the receive failed
  L5_CLOSE_KIND_EXIT_REQUESTED = 3,  // stopped by the connection-reset time-out
};

// Close reason of a protocol failure.
constexpr int32_t L5_CLOSE_REASON_PROTOCOL_FAILURE = 3;
