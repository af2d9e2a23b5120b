/*
 * Checks how a network interface is classed as wireless, Ethernet or other, and how a socket is
 * traced to its local address and interface name. The fixture installs a scripted media source
 * around each test, so the free functions answer from what the test put in and not from the host's
 * hardware, while real loopback sockets supply the addresses. The sysfs-backed source is tested
 * without the fixture, against a small directory tree built under the temporary directory.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FakeNetworkMedia.h"
#include "PLUNetwork.h"
#include "PlatformNetworkMedia.h"

namespace fs = std::filesystem;

namespace {

// A connected TCP pair on 127.0.0.1; the accepted end is returned.
struct LoopbackConnection {
  LoopbackConnection() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still 0 in the zeroed address, so the kernel picks a free one. getsockname then
    // writes it into the same structure, where connect finds it.
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    client = socket(AF_INET, SOCK_STREAM, 0);
    // Returns before accept has run, because the kernel completes the handshake into the listen
    // backlog. That lets one thread hold both ends.
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    accepted = accept(listener, nullptr, nullptr);
  }
  ~LoopbackConnection() {
    close(accepted);
    close(client);
    close(listener);
  }
  int listener = -1, client = -1, accepted = -1;
};

class PLUNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::NetworkMediaSet(&m_Media); }
  // The source is a member of the fixture, so the global pointer must be cleared before that
  // member is destroyed.
  void TearDown() override { platform::NetworkMediaSet(nullptr); }
  platform::FakeNetworkMedia m_Media;
};

}  // namespace

TEST_F(PLUNetworkTest, InterfaceTypes) {
  m_Media.MediaSet("wlan0", platform::NETWORK_MEDIA_IEEE80211);
  m_Media.MediaSet("usb0", platform::NETWORK_MEDIA_ETHERNET);
  // Media 0 means an interface that is known but has neither flag, which gives type 3. An
  // interface the source does not know gives 0, as does a null name.
  m_Media.MediaSet("eth0", 0);
  EXPECT_EQ(PLUNetworkInterfaceTypeGet("wlan0"), 1);
  EXPECT_EQ(PLUNetworkInterfaceTypeGet("usb0"), 2);
  EXPECT_EQ(PLUNetworkInterfaceTypeGet("eth0"), 3);
  EXPECT_EQ(PLUNetworkInterfaceTypeGet("missing"), 0);
  EXPECT_EQ(PLUNetworkInterfaceTypeGet(nullptr), 0);
}

TEST_F(PLUNetworkTest, LongNamesAreCutToFifteenCharacters) {
  // Fifteen characters plus the terminator fill the 16 bytes of IFNAMSIZ. The 21-character name
  // below matches this entry only when it is cut after the "o".
  m_Media.MediaSet("abcdefghijklmno", platform::NETWORK_MEDIA_ETHERNET);
  EXPECT_EQ(PLUNetworkInterfaceTypeGet("abcdefghijklmnopqrstu"), 2);
}

TEST_F(PLUNetworkTest, LoopbackConnection) {
  LoopbackConnection connection;
  EXPECT_EQ(PLUNetworkLocalIPAddressGet(connection.accepted), "127.0.0.1");
  const std::string name = PLUNetworkInterfaceNameGet("127.0.0.1");
  EXPECT_FALSE(name.empty());
  // This address lies in a range reserved for documentation, so no interface of the host is
  // expected to carry it.
  EXPECT_EQ(PLUNetworkInterfaceNameGet("203.0.113.77"), "");
  // The media query fails for an unknown interface: not Ethernet.
  EXPECT_FALSE(PLUNetworkIsInterfaceTypeEthernet(connection.accepted));
  m_Media.MediaSet(name, platform::NETWORK_MEDIA_ETHERNET);
  EXPECT_TRUE(PLUNetworkIsInterfaceTypeEthernet(connection.accepted));
  // With both flags set the wireless one wins, so the connection does not count as Ethernet.
  m_Media.MediaSet(name, platform::NETWORK_MEDIA_ETHERNET | platform::NETWORK_MEDIA_IEEE80211);
  EXPECT_FALSE(PLUNetworkIsInterfaceTypeEthernet(connection.accepted));
}

TEST_F(PLUNetworkTest, SocketsWithoutAnAddress) {
  EXPECT_EQ(PLUNetworkLocalIPAddressGet(-1), "");
  EXPECT_FALSE(PLUNetworkIsInterfaceTypeEthernet(-1));
  int pair[2];
  // Here the descriptor is valid but its address family is not IP, a different failure from the
  // bad descriptor -1 above.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(PLUNetworkLocalIPAddressGet(pair[0]), "");
  EXPECT_FALSE(PLUNetworkIsInterfaceTypeEthernet(pair[0]));
  close(pair[0]);
  close(pair[1]);
}

TEST(NetworkMediaSysfsTest, ClassifiesFromTheTree) {
  const fs::path root = fs::temp_directory_path() / ("tv-sysfs-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path net = root / "class" / "net";
  // wlan0 and wlan1 carry one marker directory each, so either marker alone must be enough to
  // class an interface as wireless.
  fs::create_directories(net / "wlan0" / "wireless");
  fs::create_directories(net / "wlan1" / "phy80211");
  fs::create_directories(net / "eth0");
  fs::create_directories(net / "usb0");
  fs::create_directories(net / "lo");
  // A USB network adapter: the device's parent belongs to the usb subsystem.
  const fs::path usbDevice = root / "devices" / "usb1" / "1-1" / "1-1:1.0";
  fs::create_directories(usbDevice);
  fs::create_directories(root / "bus" / "usb");
  // The link sits on 1-1, the parent of the directory that usb0's device link points to. The
  // lookup has to climb one level to find the usb subsystem.
  fs::create_directory_symlink(root / "bus" / "usb", root / "devices" / "usb1" / "1-1" / "subsystem");
  fs::create_directory_symlink(usbDevice, net / "usb0" / "device");
  // A PCI card: another subsystem all the way up.
  const fs::path pciDevice = root / "devices" / "pci0000:00" / "0000:00:03.0";
  fs::create_directories(pciDevice);
  fs::create_directories(root / "bus" / "pci");
  fs::create_directory_symlink(root / "bus" / "pci", pciDevice / "subsystem");
  fs::create_directory_symlink(pciDevice, net / "eth0" / "device");

  platform::NetworkMediaSysfs sysfs(net.string());
  struct Case {
    const char* name;
    bool found;
    uint32_t media;
  };
  // The names ".." and "../net/eth0" lead to directories that exist, and an empty name would lead
  // to the net directory itself. They must still be refused, since a name is one path component
  // and not a path.
  for (const Case& c : {Case{"wlan0", true, platform::NETWORK_MEDIA_IEEE80211},
                        Case{"wlan1", true, platform::NETWORK_MEDIA_IEEE80211},
                        Case{"usb0", true, platform::NETWORK_MEDIA_ETHERNET}, Case{"eth0", true, 0},
                        Case{"lo", true, 0}, Case{"missing", false, 0}, Case{"..", false, 0},
                        Case{"../net/eth0", false, 0}, Case{"", false, 0}}) {
    // No case expects this value, so an interface that is found but whose media is never written
    // fails the comparison.
    uint32_t media = 0xDEAD;
    EXPECT_EQ(sysfs.CurrentMediaGet(c.name, media), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(media, c.media) << c.name;
    }
  }
  fs::remove_all(root);
}
