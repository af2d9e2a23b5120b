#pragma once
// Bounds what connections that have not identified yet can hold: at most so
// many in all and per peer address, each for at most the identification time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

struct L4AdmissionLimits {
  uint32_t total = 64;
  uint32_t perAddress = 16;
  uint32_t identificationMs = 5000;  // from accept to a complete identification
};

class L4AdmissionState;

// One admitted connection's place; given back once, at the latest when the
// ticket goes. An empty ticket holds no place and sets no deadline.
class L4AdmissionTicket {
 public:
  using Clock = std::chrono::steady_clock;

  L4AdmissionTicket() = default;
  ~L4AdmissionTicket() { Release(); }
  L4AdmissionTicket(L4AdmissionTicket&& other) noexcept;
  L4AdmissionTicket& operator=(L4AdmissionTicket&& other) noexcept;
  L4AdmissionTicket(const L4AdmissionTicket&) = delete;
  L4AdmissionTicket& operator=(const L4AdmissionTicket&) = delete;

  explicit operator bool() const { return m_pState != nullptr; }
  // Clock::time_point::max() for an empty ticket.
  Clock::time_point DeadlineGet() const { return m_Deadline; }
  void Release();

 private:
  friend class L4Admission;
  L4AdmissionTicket(std::shared_ptr<L4AdmissionState> state, uint32_t address, Clock::time_point deadline);

  std::shared_ptr<L4AdmissionState> m_pState;
  uint32_t m_Address = 0;
  Clock::time_point m_Deadline = Clock::time_point::max();
};

// Milliseconds until the deadline, rounded up: -1 for time_point::max() (no
// deadline), 0 once it has passed.
int L4MillisecondsLeft(L4AdmissionTicket::Clock::time_point deadline);

class L4Admission {
 public:
  L4Admission();

  // A place for a new connection from the IPv4 address (network byte order),
  // or an empty ticket when a limit is reached.
  L4AdmissionTicket Admit(uint32_t address);
  void LimitsSet(const L4AdmissionLimits& limits);
  L4AdmissionLimits LimitsGet() const;
  // Connections admitted and not identified (or gone) yet.
  uint32_t CountGet() const;

 private:
  std::shared_ptr<L4AdmissionState> m_pState;
};

// Shared by the admission and its tickets, so that a ticket may outlive both.
class L4AdmissionState {
 public:
  mutable std::mutex m_Lock;
  L4AdmissionLimits m_Limits;
  uint32_t m_Count = 0;
  std::unordered_map<uint32_t, uint32_t> m_CountPerAddress;
};
