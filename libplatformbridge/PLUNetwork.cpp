/*
 * Finds the local address of a socket, the interface that carries an address and the medium an
 * interface runs on. The Ethernet check chains all three: getsockname supplies the address text,
 * the interface list is searched for the same text, and the media flags of the match are tested.
 * Failed lookups give an empty string, 0 or false.
 */
#include "PLUNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "PlatformNetworkMedia.h"

namespace {

// Formats an IPv4 or IPv6 socket address; empty for any other family.
std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = nullptr;
  if (address->sa_family == AF_INET)
    bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  else if (address->sa_family == AF_INET6)
    bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  if (!bytes || !inet_ntop(address->sa_family, bytes, text, sizeof(text))) return {};
  return text;
}

// The media request takes at most 15 characters of the name.
bool CurrentMediaGet(const char* interfaceName, uint32_t& currentMedia) {
  if (!interfaceName) return false;
  return platform::NetworkMedia().CurrentMediaGet(std::string(interfaceName, strnlen(interfaceName, IFNAMSIZ - 1)),
                                                  currentMedia);
}

}  // namespace

std::string PLUNetworkLocalIPAddressGet(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return AddressText(reinterpret_cast<const sockaddr*>(&address));
}

std::string PLUNetworkInterfaceNameGet(const std::string& address) {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return {};
  std::string name;
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    // getifaddrs can list interfaces without an address, and the family is read through this
    // pointer next.
    if (!entry->ifa_addr) continue;
    if (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6) continue;
    // The match is on the text that inet_ntop produces, so callers must pass an address in that
    // form. The first interface holding it wins.
    if (AddressText(entry->ifa_addr) == address) {
      name = entry->ifa_name;
      break;
    }
  }
  freeifaddrs(interfaces);
  return name;
}

// Returns 0 when the media cannot be read, 1 for IEEE 802.11, 2 for Ethernet and 3 for anything
// else. The 802.11 flag is tested first, so it wins when both are set.
int PLUNetworkInterfaceTypeGet(const char* interfaceName) {
  uint32_t media = 0;
  if (!CurrentMediaGet(interfaceName, media)) return 0;
  if (media & platform::NETWORK_MEDIA_IEEE80211) return 1;
  if (media & platform::NETWORK_MEDIA_ETHERNET) return 2;
  return 3;
}

bool PLUNetworkIsInterfaceTypeEthernet(int socket) {
  const std::string name = PLUNetworkInterfaceNameGet(PLUNetworkLocalIPAddressGet(socket));
  if (name.empty()) return false;
  uint32_t media = 0;
  if (!CurrentMediaGet(name.c_str(), media)) return false;
  return (media & platform::NETWORK_MEDIA_ETHERNET) && !(media & platform::NETWORK_MEDIA_IEEE80211);
}
