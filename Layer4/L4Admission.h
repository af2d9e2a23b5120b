#pragma once
// Bounds what connections that have not been served yet can hold: at most so
// many in all and per peer address, each identified within a time limit.
// When every place is taken, a connection from an address holding less than
// its share takes the place of the oldest connection of the address holding
// the most, so that a few addresses cannot keep all others out.
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ItsviewCommLayer4TransportInstance.h"

struct L4AdmissionLimits {
  uint32_t total = 64;
  uint32_t perAddress = 16;
  uint32_t identificationMs = 5000;  // from accept to a complete identification
};

class L4AdmissionState;

// One admitted connection's place, held by whatever holds the connection
// (its queue entry, its transport, its threads); it counts until released
// or until the last of them lets it go.
class L4AdmissionPlace : public ItsviewCommLayer4AdmissionPlace {
 public:
  using Clock = std::chrono::steady_clock;

  ~L4AdmissionPlace() override;
  L4AdmissionPlace(const L4AdmissionPlace&) = delete;
  L4AdmissionPlace& operator=(const L4AdmissionPlace&) = delete;

  void Release() override;
  Clock::time_point DeadlineGet() const { return m_Deadline; }

 private:
  friend class L4Admission;
  friend class L4AdmissionState;
  friend int L4AdmissionSocketClose(L4AdmissionPlace* place, int socket);
  L4AdmissionPlace(std::shared_ptr<L4AdmissionState> state, uint32_t address, int socket, Clock::time_point deadline);

  const std::shared_ptr<L4AdmissionState> m_pState;
  const uint32_t m_Address;
  const Clock::time_point m_Deadline;
  // Under the state's lock: the socket a take-over shuts down (-1 once
  // closed), whether the place counts, whether another connection took it.
  int m_Socket;
  bool m_Counted = true;
  bool m_TakenOver = false;
};

// Closes an admitted connection's socket (place may be null): a take-over of
// its place no longer reaches the descriptor, which may be reused at once.
// The result of close.
int L4AdmissionSocketClose(L4AdmissionPlace* place, int socket);

// Milliseconds until the deadline, rounded up: -1 for time_point::max() (no
// deadline), 0 once it has passed.
int L4MillisecondsLeft(L4AdmissionPlace::Clock::time_point deadline);

class L4Admission {
 public:
  L4Admission();

  // A place for a new connection from the IPv4 address (network byte order)
  // on the socket, or null when a limit is reached.
  std::shared_ptr<L4AdmissionPlace> Admit(uint32_t address, int socket);
  void LimitsSet(const L4AdmissionLimits& limits);
  L4AdmissionLimits LimitsGet() const;
  // Places that count now.
  uint32_t CountGet() const;

 private:
  std::shared_ptr<L4AdmissionState> m_pState;
};

// Shared by the admission and its places, so that a place may outlive both.
class L4AdmissionState {
 public:
  // With the lock held: the place no longer counts.
  void Uncount_(L4AdmissionPlace& place);
  // With the lock held and every place taken: whether a connection from an
  // address that holds that many places takes one over.
  bool TakeOver_(uint32_t held);

  mutable std::mutex m_Lock;
  L4AdmissionLimits m_Limits;
  std::list<L4AdmissionPlace*> m_Places;  // those that count, oldest first
  std::unordered_map<uint32_t, uint32_t> m_CountPerAddress;
  // Places taken over whose connections have not ended yet.
  uint32_t m_CountTakenOver = 0;
};
