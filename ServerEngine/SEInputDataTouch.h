#pragma once
// A viewer's touch report as it travels from the receiver thread through the
// main loop to the touch device.
#include <cstdint>
#include <vector>

#include "SEDisplayCoordinates.h"

struct SEDisplayMonitorSectionSettings;

struct SEInputContact {
  int32_t x = 0;
  int32_t y = 0;
  // High 16 bits: contact id (low byte used); low 16 bits: contact state.
  uint32_t flags = 0;
};

// Contact state bits as viewers send them.
constexpr uint32_t SE_INPUT_CONTACT_DOWN = 1;
constexpr uint32_t SE_INPUT_CONTACT_IN_CONTACT = 2;
constexpr uint32_t SE_INPUT_CONTACT_VALID = 4;
constexpr uint32_t SE_INPUT_CONTACT_IN_RANGE = 8;

// A finger on the surface; a report with the valid bit is a lift.
inline bool SEInputContactInContact(const SEInputContact& contact) {
  const uint32_t state = contact.flags & 0xFFFF;
  return !(state & SE_INPUT_CONTACT_VALID) && (state == SE_INPUT_CONTACT_DOWN || (state & SE_INPUT_CONTACT_IN_CONTACT));
}

class SEInputDataTouch {
 public:
  // Reserves room for count contacts; count is also the limit Insert keeps.
  void Initialize(int32_t count, uint32_t timestamp, int32_t clientWidth, int32_t clientHeight);
  void Insert(uint32_t x, uint32_t y, uint32_t flags);
  bool Get(uint32_t* count, SEInputContact** contacts);
  bool ContactGet(int32_t index, SEInputContact* out, bool* outOfBounds);
  bool FirstContactAbsolute() const;
  // Maps the contacts through the section's rotation and offsets and sets the
  // bounds that ContactGet checks. Needs client sizes and section sizes above 0.
  void CoordinatesTransform(const SEDisplayMonitorSectionSettings& section, const SEDisplayCoordinates& coordinates);

  int32_t CountGet() const { return m_Count; }
  uint32_t TimestampGet() const { return m_Timestamp; }
  int32_t ClientWidthGet() const { return m_ClientWidth; }
  int32_t ClientHeightGet() const { return m_ClientHeight; }
  const std::vector<SEInputContact>& ContactsGet() const { return m_Contacts; }

 private:
  int32_t m_Count = 0;
  uint32_t m_Timestamp = 0;
  int32_t m_ClientWidth = 0;
  int32_t m_ClientHeight = 0;
  std::vector<SEInputContact> m_Contacts;
  int32_t m_BoundsWidth = 0;
  int32_t m_BoundsHeight = 0;
};
