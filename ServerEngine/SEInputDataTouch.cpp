#include "SEInputDataTouch.h"

#include <algorithm>

#include "SEUtil.h"

void SEInputDataTouch::Initialize(int32_t count, uint32_t timestamp, int32_t clientWidth, int32_t clientHeight) {
  m_Count = count;
  m_Timestamp = timestamp;
  m_ClientWidth = clientWidth;
  m_ClientHeight = clientHeight;
  // Viewers send at most eight contacts; a wild count must not reserve gigabytes.
  m_Contacts.reserve(static_cast<size_t>(std::clamp(count, 0, 8)));
}

void SEInputDataTouch::Insert(uint32_t x, uint32_t y, uint32_t flags) {
  if (static_cast<int64_t>(m_Contacts.size()) >= m_Count) {
    SEUtilDebugTrace(1, L"SEInputDataTouch::Insert failed! Data exceeded maximum count (this should never happen)\n");
    return;
  }
  m_Contacts.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), flags});
}

bool SEInputDataTouch::Get(uint32_t* count, SEInputContact** contacts) {
  if (m_Contacts.empty()) {
    SEUtilDebugTrace(1, L"SEInputDataTouch::Get failed! 0 contacts\n");
    return false;
  }
  *count = static_cast<uint32_t>(m_Contacts.size());
  *contacts = m_Contacts.data();
  return true;
}

bool SEInputDataTouch::ContactGet(int32_t index, SEInputContact* out, bool* outOfBounds) {
  if (index < 0 || static_cast<size_t>(index) >= m_Contacts.size()) {
    return false;
  }
  *out = m_Contacts[static_cast<size_t>(index)];
  *outOfBounds = out->x < 0 || out->y < 0 || out->x > m_BoundsWidth || out->y > m_BoundsHeight;
  return true;
}

bool SEInputDataTouch::FirstContactAbsolute() const {
  return m_Count > 0 && !m_Contacts.empty() && (m_Contacts[0].flags & 1u) != 0;
}
