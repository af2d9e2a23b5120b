#pragma once
// Test double: answers from a table; names not in it fail.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "PlatformNetworkMedia.h"

namespace platform {

class FakeNetworkMedia : public INetworkMedia {
 public:
  void MediaSet(const std::string& interfaceName, uint32_t currentMedia);
  bool CurrentMediaGet(const std::string& interfaceName, uint32_t& currentMedia) override;

 private:
  std::mutex m_Lock;
  std::map<std::string, uint32_t> m_Media;
};

}  // namespace platform
