#include "L4Admission.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

L4AdmissionPlace::L4AdmissionPlace(std::shared_ptr<L4AdmissionState> state, uint32_t address, int socket,
                                   Clock::time_point deadline)
    : m_pState(std::move(state)), m_Address(address), m_Deadline(deadline), m_Socket(socket) {}

L4AdmissionPlace::~L4AdmissionPlace() {
  std::lock_guard guard(m_pState->m_Lock);
  if (m_Counted) m_pState->Uncount_(*this);
  if (m_TakenOver) --m_pState->m_CountTakenOver;
}

void L4AdmissionPlace::Release() {
  std::lock_guard guard(m_pState->m_Lock);
  if (m_Counted) m_pState->Uncount_(*this);
  // Served after all: it no longer counts as a connection on its way out.
  if (m_TakenOver) --m_pState->m_CountTakenOver;
  m_TakenOver = false;
}

int L4AdmissionSocketClose(L4AdmissionPlace* place, int socket) {
  if (!place) return close(socket);
  std::lock_guard guard(place->m_pState->m_Lock);
  place->m_Socket = -1;
  return close(socket);
}

int L4MillisecondsLeft(L4AdmissionPlace::Clock::time_point deadline) {
  if (deadline == L4AdmissionPlace::Clock::time_point::max()) return -1;
  const auto left = deadline - L4AdmissionPlace::Clock::now();
  if (left <= L4AdmissionPlace::Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

void L4AdmissionState::Uncount_(L4AdmissionPlace& place) {
  place.m_Counted = false;
  m_Places.remove(&place);
  const auto found = m_CountPerAddress.find(place.m_Address);
  if (found != m_CountPerAddress.end() && --found->second == 0) m_CountPerAddress.erase(found);
}

bool L4AdmissionState::TakeOver_(uint32_t held) {
  // Connections already taken over end first, so that those on their way out
  // stay bounded too.
  if (m_Places.empty() || m_CountTakenOver >= m_Limits.total) return false;
  const uint64_t addresses = m_CountPerAddress.size() + (held == 0 ? 1 : 0);
  if (static_cast<uint64_t>(held) * addresses >= m_Limits.total) return false;  // it holds its share
  uint32_t most = 0;
  for (const auto& [holder, count] : m_CountPerAddress) most = std::max(most, count);
  // Unless it holds none, a place moves only where it evens the two holders
  // out, so that addresses near their share do not take places from each
  // other back and forth.
  if (held != 0 && held + 1 >= most) return false;
  // Of the addresses holding the most, the one with the oldest place.
  const auto oldest = std::find_if(m_Places.begin(), m_Places.end(), [&](const L4AdmissionPlace* place) {
    return m_CountPerAddress.at(place->m_Address) == most;
  });
  L4AdmissionPlace& place = **oldest;
  // Its receive fails at once and the connection ends.
  if (place.m_Socket >= 0) shutdown(place.m_Socket, SHUT_RDWR);
  Uncount_(place);
  place.m_TakenOver = true;
  ++m_CountTakenOver;
  return true;
}

L4Admission::L4Admission() : m_pState(std::make_shared<L4AdmissionState>()) {}

std::shared_ptr<L4AdmissionPlace> L4Admission::Admit(uint32_t address, int socket) {
  std::lock_guard guard(m_pState->m_Lock);
  L4AdmissionState& state = *m_pState;
  const auto found = state.m_CountPerAddress.find(address);
  const uint32_t held = found == state.m_CountPerAddress.end() ? 0 : found->second;
  if (held >= state.m_Limits.perAddress) return nullptr;
  if (state.m_Places.size() >= state.m_Limits.total && !state.TakeOver_(held)) return nullptr;
  const auto deadline = L4AdmissionPlace::Clock::now() + std::chrono::milliseconds(state.m_Limits.identificationMs);
  std::shared_ptr<L4AdmissionPlace> place(new L4AdmissionPlace(m_pState, address, socket, deadline));
  state.m_Places.push_back(place.get());
  ++state.m_CountPerAddress[address];
  return place;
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
  return static_cast<uint32_t>(m_pState->m_Places.size());
}
