/*
 * Classifies a network interface by looking at its entry under the sysfs root, and hands out the
 * backend that answers such queries. A query checks the name, then the wireless entries, then the
 * device's place in the bus tree. The installed backend is an atomic pointer that is borrowed, not
 * owned, so it must outlive its use.
 */
#include "PlatformNetworkMedia.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::atomic<INetworkMedia*> g_NetworkMedia{nullptr};

bool IsPlainName(const std::string& name) {
  // The name becomes one path component, so a slash or a dot name must not lead out of the root
  // directory.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// True when the device or one of its parents belongs to the USB subsystem.
bool IsOnUsbBus(const fs::path& deviceLink) {
  std::error_code error;
  // Resolves the link to the real device path, whose parent directories are the parent devices;
  // through the link itself the climb would follow the wrong parents.
  fs::path device = fs::canonical(deviceLink, error);
  if (error) return false;
  for (; device.has_relative_path(); device = device.parent_path()) {
    const fs::path subsystem = fs::read_symlink(device / "subsystem", error);
    // A level without a subsystem link only sets error, and the climb goes on to the next parent.
    if (!error && subsystem.filename() == "usb") return true;
  }
  return false;
}

}  // namespace

NetworkMediaSysfs::NetworkMediaSysfs(std::string classNetRoot) : m_Root(std::move(classNetRoot)) {}

bool NetworkMediaSysfs::CurrentMediaGet(const std::string& interfaceName, uint32_t& currentMedia) {
  if (!IsPlainName(interfaceName)) return false;
  const fs::path interface = fs::path(m_Root) / interfaceName;
  std::error_code error;
  if (!fs::exists(interface, error) || error) return false;
  // Tested before the bus, so a Wi-Fi adapter plugged into USB counts as 802.11 and not as
  // Ethernet-type.
  if (fs::exists(interface / "wireless", error) || fs::exists(interface / "phy80211", error))
    currentMedia = NETWORK_MEDIA_IEEE80211;
  else if (IsOnUsbBus(interface / "device"))
    currentMedia = NETWORK_MEDIA_ETHERNET;
  else
    currentMedia = 0;
  return true;
}

INetworkMedia& NetworkMedia() {
  // Never destroyed: an engine still running at exit may accept connections.
  static NetworkMediaSysfs* const sysfs = new NetworkMediaSysfs;
  INetworkMedia* installed = g_NetworkMedia.load();
  return installed ? *installed : *sysfs;
}

void NetworkMediaSet(INetworkMedia* media) { g_NetworkMedia.store(media); }

}  // namespace platform
