#pragma once
// What a viewer can make the engine report again and again (refusals of its
// input, a rotation that did not change) reaches the console at most once
// per window of a second per connection and kind; the repeats within the
// window are counted and handed back when it ends. Main loop only.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class SERepeatsHeldBack {
 public:
  using Clock = uint32_t (*)();
  static constexpr uint32_t kWindowMs = 1000;

  struct HeldBack {
    std::wstring identification;  // of the connection
    int32_t kind = 0;
    uint32_t count = 0;
  };

  explicit SERepeatsHeldBack(Clock clock);

  // True, counting one more, while a window of the kind is open for the source.
  bool Held(const void* source, int32_t kind);
  // Opens a window of the kind for the source unless one is open.
  void WindowOpen(const void* source, int32_t kind, const std::wstring& identification);
  // Counts repeats that are never reported themselves, opening a window so
  // that their count is.
  void Count(const void* source, int32_t kind, const std::wstring& identification, uint32_t count);
  // Closes the windows that have ended; those that held something back.
  std::vector<HeldBack> Ended();
  // Closes the source's windows, ended or not (the source has gone).
  std::vector<HeldBack> Forget(const void* source);
  // Closes every window, ended or not.
  std::vector<HeldBack> CloseAll();
  // Milliseconds until the next window ends; false when none is open.
  bool EndNextGet(uint32_t& milliseconds) const;

 private:
  struct Window {
    std::wstring identification;
    uint32_t opened = 0;
    uint32_t count = 0;
  };
  using Key = std::pair<const void*, int32_t>;
  template <typename Predicate>
  std::vector<HeldBack> Close_(Predicate closes);

  Clock m_Clock;
  std::map<Key, Window> m_Windows;
};
