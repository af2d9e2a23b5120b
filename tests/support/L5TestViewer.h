/*
 * Gives the tests their own names for the viewer library's identification, message and socket
 * helpers; each function only passes its arguments on. The defaults set how patient a test is: 10
 * seconds for a read, 20 for the far end to close.
 */
#pragma once
// The layer-5 tests' names for the viewer-side helpers of the viewer library.
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "ViewerIdentification.h"
#include "ViewerSocket.h"

using L5TestIdentification = ViewerIdentification;

inline SmplHeader L5TestMessageBuild(uint32_t type, std::initializer_list<std::pair<size_t, uint32_t>> words = {}) {
  return ViewerMessageBuild(type, words);
}
inline bool L5TestWrite(int socket, const void* data, size_t size) { return ViewerSocketWrite(socket, data, size); }
inline bool L5TestWriteHeader(int socket, const SmplHeader& header) { return ViewerSocketWriteHeader(socket, header); }
inline bool L5TestRead(int socket, void* data, size_t size, int timeoutMs = 10000) {
  return ViewerSocketRead(socket, data, size, timeoutMs);
}
inline bool L5TestWaitClosed(int socket, int timeoutMs = 20000) { return ViewerSocketWaitClosed(socket, timeoutMs); }
