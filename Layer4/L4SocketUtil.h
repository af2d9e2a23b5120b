#pragma once
// Small socket steps shared by the transports, the listener and discovery.
#include <cstddef>
#include <cstdint>

bool L4SocketIntOptionSet(int socket, int level, int name, int value);
// The value is in milliseconds.
bool L4SocketSendTimeoutSet(int socket, int32_t milliseconds);
// Sends all bytes (a short send is continued, EINTR retried) without raising
// SIGPIPE. 0 on success, else the errno of the failing send; sent counts the bytes out.
int L4SocketSendAll(int socket, const uint8_t* data, size_t length, size_t& sent);
// The socket's bound port in host byte order; 0 on failure.
uint16_t L4SocketLocalPortGet(int socket);
