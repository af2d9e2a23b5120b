#pragma once
// The viewer's side of a plain connection: message headers and bounded reads
// and writes on its socket.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "SmplHeader.h"

// A header of the type with the given (offset, 32-bit value) fields.
SmplHeader ViewerMessageBuild(uint32_t type, std::initializer_list<std::pair<size_t, uint32_t>> words = {});

bool ViewerSocketWrite(int socket, const void* data, size_t size);
bool ViewerSocketWriteHeader(int socket, const SmplHeader& header);
// Reads exactly size bytes within the limit; false on time-out or end of stream.
bool ViewerSocketRead(int socket, void* data, size_t size, int timeoutMs = 10000);
// True when the socket has data or an end to report within the limit.
bool ViewerSocketReadableWait(int socket, int timeoutMs);
// True when the peer closed (or shut down) its side within the limit.
bool ViewerSocketWaitClosed(int socket, int timeoutMs = 20000);
