#pragma once
// Network-interface media stand-in: what kind of link an interface is. Linux
// has no media request; the answer comes from sysfs.
#include <cstdint>
#include <string>

namespace platform {

// Bits of the current-media word.
constexpr uint32_t NETWORK_MEDIA_ETHERNET = 0x20;
constexpr uint32_t NETWORK_MEDIA_IEEE80211 = 0x80;

class INetworkMedia {
 public:
  virtual ~INetworkMedia() = default;
  // Current-media word of the interface: 802.11, Ethernet-type or 0 for any
  // other link. False when the interface cannot be queried.
  virtual bool CurrentMediaGet(const std::string& interfaceName, uint32_t& currentMedia) = 0;
};

// Wi-Fi: the interface has a "wireless" or "phy80211" entry. Ethernet-type:
// only interfaces whose device sits on the USB bus (a viewer tethered by
// cable), because input from Ethernet-type connections is trusted as cabled;
// a wired LAN card is "other".
class NetworkMediaSysfs : public INetworkMedia {
 public:
  explicit NetworkMediaSysfs(std::string classNetRoot = "/sys/class/net");
  bool CurrentMediaGet(const std::string& interfaceName, uint32_t& currentMedia) override;

 private:
  std::string m_Root;
};

// The process-wide backend: sysfs unless a test installed another.
INetworkMedia& NetworkMedia();
// nullptr restores the sysfs backend.
void NetworkMediaSet(INetworkMedia* media);

}  // namespace platform
