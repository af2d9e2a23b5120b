#include "L4Admission.h"

#include <utility>

L4AdmissionTicket::L4AdmissionTicket(std::shared_ptr<L4AdmissionState> state, uint32_t address,
                                     Clock::time_point deadline)
    : m_pState(std::move(state)), m_Address(address), m_Deadline(deadline) {}

L4AdmissionTicket::L4AdmissionTicket(L4AdmissionTicket&& other) noexcept
    : m_pState(std::move(other.m_pState)), m_Address(other.m_Address), m_Deadline(other.m_Deadline) {
  other.m_Deadline = Clock::time_point::max();
}

L4AdmissionTicket& L4AdmissionTicket::operator=(L4AdmissionTicket&& other) noexcept {
  if (this != &other) {
    Release();
    m_pState = std::move(other.m_pState);
    m_Address = other.m_Address;
    m_Deadline = other.m_Deadline;
    other.m_Deadline = Clock::time_point::max();
  }
  return *this;
}

void L4AdmissionTicket::Release() {
  if (!m_pState) return;
  {
    std::lock_guard guard(m_pState->m_Lock);
    --m_pState->m_Count;
    const auto found = m_pState->m_CountPerAddress.find(m_Address);
    if (found != m_pState->m_CountPerAddress.end() && --found->second == 0) m_pState->m_CountPerAddress.erase(found);
  }
  m_pState.reset();
  m_Deadline = Clock::time_point::max();
}

int L4MillisecondsLeft(L4AdmissionTicket::Clock::time_point deadline) {
  if (deadline == L4AdmissionTicket::Clock::time_point::max()) return -1;
  const auto left = deadline - L4AdmissionTicket::Clock::now();
  if (left <= L4AdmissionTicket::Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

L4Admission::L4Admission() : m_pState(std::make_shared<L4AdmissionState>()) {}

L4AdmissionTicket L4Admission::Admit(uint32_t address) {
  L4AdmissionTicket::Clock::time_point deadline;
  {
    std::lock_guard guard(m_pState->m_Lock);
    const L4AdmissionLimits& limits = m_pState->m_Limits;
    uint32_t& fromAddress = m_pState->m_CountPerAddress[address];
    if (m_pState->m_Count >= limits.total || fromAddress >= limits.perAddress) {
      if (fromAddress == 0) m_pState->m_CountPerAddress.erase(address);
      return {};
    }
    ++m_pState->m_Count;
    ++fromAddress;
    deadline = L4AdmissionTicket::Clock::now() + std::chrono::milliseconds(limits.identificationMs);
  }
  return L4AdmissionTicket(m_pState, address, deadline);
}

void L4Admission::LimitsSet(const L4AdmissionLimits& limits) {
  std::lock_guard guard(m_pState->m_Lock);
  m_pState->m_Limits = limits;
}

L4AdmissionLimits L4Admission::LimitsGet() const {
  std::lock_guard guard(m_pState->m_Lock);
  return m_pState->m_Limits;
}

uint32_t L4Admission::CountGet() const {
  std::lock_guard guard(m_pState->m_Lock);
  return m_pState->m_Count;
}
