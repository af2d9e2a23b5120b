/*
 * Builds the discovery answer by copying the host name and a few fixed-offset fields into a zeroed
 * byte array, and reads the machine's own name.
 */
#include "SIDiscoveryReply.h"

#include <unistd.h>

#include <cstring>

#include "PLUtf.h"

namespace {

constexpr size_t kHostNameUnitsMax = 127;
constexpr size_t kOffsetZero = 0x100;
constexpr size_t kOffsetPort = 0x104;
constexpr size_t kOffsetEleven = 0x108;
constexpr size_t kOffsetMajor = 0x110;
constexpr size_t kOffsetMinor = 0x114;
constexpr size_t kOffsetFlags = 0x118;
constexpr uint32_t kProtocolMajor = 4;
constexpr uint32_t kProtocolMinor = 8;
constexpr uint32_t kFlags = 0x2B;
constexpr uint32_t kFlagTls = 0x10;

template <typename Value>
void Put(SIDiscoveryReply& reply, size_t offset, Value value) {
  // The wire is little-endian, like every host this runs on.
  std::memcpy(reply.data() + offset, &value, sizeof value);
}

std::u16string HostNameUnits(const std::string& hostName) {
  std::wstring wide;
  if (!PLUtilUtf8ToWide(hostName, wide)) {
    wide.clear();
    // A failed conversion sends the whole name down this path, where each byte from 0x80 up
    // becomes its own U+FFFD.
    for (unsigned char byte : hostName) wide.push_back(byte < 0x80 ? static_cast<wchar_t>(byte) : L'\uFFFD');
  }
  std::u16string units = PLUtilWideToUtf16(wide);
  // 127 units fill bytes 0 to 253, so the zero bytes at 254 and 255 end the name before the field
  // at 0x100.
  if (units.size() > kHostNameUnitsMax) {
    units.resize(kHostNameUnitsMax);
    // Never end on the first half of a surrogate pair.
    if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  }
  return units;
}

}  // namespace

SIDiscoveryReply SIDiscoveryReplyBuild(const std::string& hostName, uint16_t port, bool tlsEnabled) {
  SIDiscoveryReply reply{};
  const std::u16string units = HostNameUnits(hostName);
  for (size_t index = 0; index < units.size(); ++index) Put(reply, index * 2, static_cast<uint16_t>(units[index]));
  Put(reply, kOffsetZero, uint32_t{0});
  Put(reply, kOffsetPort, port);
  Put(reply, kOffsetEleven, uint32_t{11});
  Put(reply, kOffsetMajor, kProtocolMajor);
  Put(reply, kOffsetMinor, kProtocolMinor);
  // With TLS the value is 0x2B | 0x10 = 0x3B.
  Put(reply, kOffsetFlags, tlsEnabled ? kFlags | kFlagTls : kFlags);
  return reply;
}

std::string SIDiscoveryHostNameGet() {
  // The last byte is kept out of the size passed on, so a name that fills the buffer still ends in
  // zero.
  char name[256 + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}
