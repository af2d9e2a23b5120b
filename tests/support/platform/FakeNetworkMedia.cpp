/*
 * Answers media queries from a mutex-guarded map that the test fills.
 */
#include "FakeNetworkMedia.h"

namespace platform {

void FakeNetworkMedia::MediaSet(const std::string& interfaceName, uint32_t currentMedia) {
  std::lock_guard guard(m_Lock);
  m_Media[interfaceName] = currentMedia;
}

bool FakeNetworkMedia::CurrentMediaGet(const std::string& interfaceName, uint32_t& currentMedia) {
  std::lock_guard guard(m_Lock);
  const auto found = m_Media.find(interfaceName);
  // An unknown name leaves currentMedia untouched; a stored 0 is still a successful answer.
  if (found == m_Media.end()) return false;
  currentMedia = found->second;
  return true;
}

}  // namespace platform
