// Places of connections not served yet: limits in all and per address, and
// the take-over that keeps a few addresses from holding every place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "L4Admission.h"
#include "L4Loopback.h"

namespace {

constexpr uint32_t kA = 0x0200007F, kB = 0x0300007F, kC = 0x0400007F, kD = 0x0500007F, kE = 0x0600007F;

// Admitted connections whose sockets show when a take-over shut them down.
class AdmissionTest : public ::testing::Test {
 protected:
  ~AdmissionTest() override {
    m_Places.clear();
    for (const auto& [name, peer] : m_Peers) {
      close(peer.server);
      close(peer.client);
    }
  }
  // Admits a connection named name from the address; false when refused.
  bool Admit(const std::string& name, uint32_t address) {
    Peer peer;
    if (!L4TestSocketPair(peer.server, peer.client)) return false;
    m_Peers[name] = peer;
    std::shared_ptr<L4AdmissionPlace> place = m_Admission.Admit(address, peer.server);
    if (!place) return false;
    m_Places[name] = std::move(place);
    return true;
  }
  // Whether the server side of the named connection was shut down.
  bool ShutDown(const std::string& name) { return L4TestClosedWithin(m_Peers.at(name).client, 0); }

  struct Peer {
    int server = -1;
    int client = -1;
  };
  L4Admission m_Admission;
  std::map<std::string, Peer> m_Peers;
  std::map<std::string, std::shared_ptr<L4AdmissionPlace>> m_Places;
};

}  // namespace

TEST_F(AdmissionTest, PlacesCountUntilReleasedOrLetGo) {
  m_Admission.LimitsSet({.total = 4, .perAddress = 2});
  EXPECT_TRUE(Admit("a1", kA));
  EXPECT_TRUE(Admit("a2", kA));
  EXPECT_FALSE(Admit("a3", kA));  // its address holds its two
  EXPECT_TRUE(Admit("b1", kB));
  EXPECT_EQ(3u, m_Admission.CountGet());
  // Served: the place goes back, though the connection still holds it.
  m_Places["a1"]->Release();
  m_Places["a1"]->Release();
  EXPECT_EQ(2u, m_Admission.CountGet());
  EXPECT_TRUE(Admit("a3", kA));
  // The last holder lets it go.
  std::shared_ptr<L4AdmissionPlace> shared = m_Places["b1"];
  m_Places.erase("b1");
  EXPECT_EQ(3u, m_Admission.CountGet());
  shared.reset();
  EXPECT_EQ(2u, m_Admission.CountGet());
  for (const char* name : {"a1", "a2", "a3", "b1"}) EXPECT_FALSE(ShutDown(name)) << name;
}

TEST_F(AdmissionTest, AnAddressBelowItsShareTakesTheOldestPlaceOfTheAddressHoldingMost) {
  m_Admission.LimitsSet({.total = 4, .perAddress = 4});
  struct Step {
    const char* name;
    uint32_t address;
    bool admitted;
    const char* takenOver;  // the connection whose place it takes, if any
  };
  const Step steps[] = {
      {"a1", kA, true, nullptr}, {"a2", kA, true, nullptr}, {"a3", kA, true, nullptr},
      {"b1", kB, true, nullptr},   // every place is taken now
      {"c1", kC, true, "a1"},      // C holds none: A holds the most
      {"b2", kB, false, nullptr},  // B holds one, A two: nothing to gain
      {"d1", kD, true, "a2"},      // D holds none
      {"a4", kA, false, nullptr},  // four addresses hold one each: A holds its share
      {"e1", kE, true, "a3"},      // E holds none: of those holding the most, the oldest place goes
  };
  std::vector<std::string> shutDown;
  uint32_t admitted = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(step.admitted, Admit(step.name, step.address)) << step.name;
    admitted += step.admitted ? 1 : 0;
    if (step.takenOver) shutDown.push_back(step.takenOver);
    for (const auto& [name, place] : m_Places) {
      const bool expected = std::find(shutDown.begin(), shutDown.end(), name) != shutDown.end();
      EXPECT_EQ(expected, ShutDown(name)) << name << " after " << step.name;
    }
    EXPECT_EQ(std::min(admitted, 4u), m_Admission.CountGet()) << step.name;
  }
}

TEST_F(AdmissionTest, PlacesTakenOverAreBoundedUntilTheirConnectionsEnd) {
  m_Admission.LimitsSet({.total = 2, .perAddress = 2});
  ASSERT_TRUE(Admit("a1", kA));
  ASSERT_TRUE(Admit("a2", kA));
  EXPECT_TRUE(Admit("b1", kB));  // takes a1's place
  EXPECT_TRUE(Admit("c1", kC));  // takes a2's place: two connections on their way out
  EXPECT_TRUE(ShutDown("a1"));
  EXPECT_TRUE(ShutDown("a2"));
  EXPECT_FALSE(Admit("d1", kD));  // until one of them has ended
  m_Places.erase("a1");
  EXPECT_TRUE(Admit("d2", kD));
  EXPECT_TRUE(ShutDown("b1"));
}

TEST_F(AdmissionTest, AClosedSocketIsNotShutDownByATakeOver) {
  m_Admission.LimitsSet({.total = 1, .perAddress = 1});
  ASSERT_TRUE(Admit("a1", kA));
  ASSERT_TRUE(L4TestSocketPair(m_Peers["other"].server, m_Peers["other"].client));
  const int descriptor = m_Peers["a1"].server;
  EXPECT_EQ(0, L4AdmissionSocketClose(m_Places["a1"].get(), descriptor));
  // The number now names another connection's socket, as a reused one would.
  ASSERT_EQ(descriptor, dup2(m_Peers["other"].server, descriptor));
  EXPECT_TRUE(Admit("b1", kB));
  EXPECT_FALSE(ShutDown("other"));
  EXPECT_TRUE(ShutDown("a1"));  // closed by its own side, not shut down
}
