/*
 * Limits repeated reports with one timed window per source and kind, counting the repeats that
 * fall into it. Held never opens a window, so a report that was let through has to be followed by
 * WindowOpen for later repeats to be held. Counts come back only when Ended, Forget or CloseAll
 * closes windows, and EndNextGet tells how long to wait for the next.
 */
#include "SERepeatsHeldBack.h"

#include <algorithm>
#include <limits>

SERepeatsHeldBack::SERepeatsHeldBack(Clock clock) : m_Clock(clock) {}

bool SERepeatsHeldBack::Held(const void* source, int32_t kind) {
  const auto found = m_Windows.find({source, kind});
  // The unsigned difference stays right when the clock wraps: opened at 0xFFFFFF00 and read at
  // 0x00000100 gives 512 ms, so the window is still open.
  if (found == m_Windows.end() || m_Clock() - found->second.opened >= kWindowMs) return false;
  if (found->second.count < std::numeric_limits<uint32_t>::max()) ++found->second.count;
  return true;
}

void SERepeatsHeldBack::WindowOpen(const void* source, int32_t kind, const std::wstring& identification) {
  const uint32_t now = m_Clock();
  auto [window, opened] = m_Windows.try_emplace({source, kind});
  // A window that ended but was not closed yet hands its count on.
  if (!opened && now - window->second.opened < kWindowMs) return;
  window->second.identification = identification;
  window->second.opened = now;
}

void SERepeatsHeldBack::Count(const void* source, int32_t kind, const std::wstring& identification,
                              uint32_t count) {
  WindowOpen(source, kind, identification);
  uint32_t& held = m_Windows[{source, kind}].count;
  // Tests by subtraction, as the sum itself could wrap: a count 2 below the maximum plus 5 is
  // pinned to the maximum.
  held = held > std::numeric_limits<uint32_t>::max() - count ? std::numeric_limits<uint32_t>::max() : held + count;
}

template <typename Predicate>
std::vector<SERepeatsHeldBack::HeldBack> SERepeatsHeldBack::Close_(Predicate closes) {
  std::vector<HeldBack> held;
  for (auto window = m_Windows.begin(); window != m_Windows.end();) {
    if (!closes(*window)) {
      ++window;
      continue;
    }
    // A window that held nothing back closes without a trace.
    if (window->second.count != 0)
      held.push_back({window->second.identification, window->first.second, window->second.count});
    window = m_Windows.erase(window);
  }
  return held;
}

std::vector<SERepeatsHeldBack::HeldBack> SERepeatsHeldBack::Ended() {
  const uint32_t now = m_Clock();
  return Close_([now](const auto& window) { return now - window.second.opened >= kWindowMs; });
}

std::vector<SERepeatsHeldBack::HeldBack> SERepeatsHeldBack::Forget(const void* source) {
  return Close_([source](const auto& window) { return window.first.first == source; });
}

std::vector<SERepeatsHeldBack::HeldBack> SERepeatsHeldBack::CloseAll() {
  return Close_([](const auto&) { return true; });
}

bool SERepeatsHeldBack::EndNextGet(uint32_t& milliseconds) const {
  if (m_Windows.empty()) return false;
  const uint32_t now = m_Clock();
  // Elapsed time is capped at the window's length so that the remainder cannot wrap: 400 ms after
  // opening leaves 600, and 1300 ms leaves 0.
  milliseconds = kWindowMs;
  for (const auto& [key, window] : m_Windows)
    milliseconds = std::min(milliseconds, kWindowMs - std::min(kWindowMs, now - window.opened));
  return true;
}
