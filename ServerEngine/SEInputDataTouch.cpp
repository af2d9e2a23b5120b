/*
 * Collects one touch report's contacts in the viewer's client pixels, maps them into the section's
 * image and tells readers which ones fall outside it. Initialize comes first, because its count is
 * the limit that Insert enforces. CoordinatesTransform then rewrites the stored contacts in place
 * and sets the bounds, so it belongs after the last Insert, and a second run would transform the
 * points again. Until it has run both bounds are 0, and ContactGet reports every contact but (0,
 * 0) as out of bounds.
 */
#include "SEInputDataTouch.h"

#include <algorithm>

#include "SEDisplayMonitorSection.h"
#include "SETransform2.h"
#include "SEUtil.h"

namespace {

// Toward zero, held inside the int32 range (a float cast beyond it is undefined).
int32_t Truncate(float value) {
  // The negated test also catches NaN, which compares false with everything and so becomes
  // INT32_MIN.
  if (!(value > -2147483648.0f)) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

void SEInputDataTouch::Initialize(int32_t count, uint32_t timestamp, int32_t clientWidth, int32_t clientHeight) {
  m_Count = count;
  m_Timestamp = timestamp;
  m_ClientWidth = clientWidth;
  m_ClientHeight = clientHeight;
  // Viewers send at most eight contacts; a wild count must not reserve gigabytes.
  m_Contacts.reserve(static_cast<size_t>(std::clamp(count, 0, 8)));
}

void SEInputDataTouch::Insert(uint32_t x, uint32_t y, uint32_t flags) {
  // The comparison is signed, so a count of zero or below refuses every contact.
  if (static_cast<int64_t>(m_Contacts.size()) >= m_Count) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEInputDataTouch::Insert failed! Data exceeded maximum count (this should never happen)\n");
    return;
  }
  m_Contacts.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), flags});
}

bool SEInputDataTouch::Get(uint32_t* count, SEInputContact** contacts) {
  if (m_Contacts.empty()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEInputDataTouch::Get failed! 0 contacts\n");
    return false;
  }
  *count = static_cast<uint32_t>(m_Contacts.size());
  *contacts = m_Contacts.data();
  return true;
}

// False means there is no such index and leaves both outputs untouched. A contact exactly on the
// right or bottom bound still counts as inside.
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

void SEInputDataTouch::CoordinatesTransform(const SEDisplayMonitorSectionSettings& section,
                                            const SEDisplayCoordinates& coordinates) {
  const float width = static_cast<float>(static_cast<uint32_t>(section.Width));
  const float height = static_cast<float>(static_cast<uint32_t>(section.Height));
  const float clientWidth = static_cast<float>(m_ClientWidth);
  const float clientHeight = static_cast<float>(m_ClientHeight);
  // Nothing can be mapped without sizes; every contact then lies out of bounds.
  if (section.Width <= 0 || section.Height <= 0 || m_ClientWidth <= 0 || m_ClientHeight <= 0) {
    // With bounds of -1 a coordinate is either below 0 or above the bound, so ContactGet flags
    // every contact.
    m_BoundsWidth = m_BoundsHeight = -1;
    return;
  }
  if (!m_Contacts.empty()) {
    // The section's rotation is in degrees; the factor turns it into radians and reverses its
    // direction.
    const Rotation2 r = Rotation2::FromAngle(static_cast<float>(static_cast<uint32_t>(section.Rotation)) * -0.0174533f);
    const Vector2 t = r * Vector2{-static_cast<float>(section.OffsetX), static_cast<float>(section.OffsetY)};
    const Transform2 u = Transform2{t, r}.Inverse();
    for (SEInputContact& contact : m_Contacts) {
      // Scales client pixels to section pixels and flips y: with a client width of 960 and a
      // section width of 1920, x 480 becomes 960. The lines after the transform undo both, so
      // contacts stay in client pixels.
      const Vector2 p{static_cast<float>(contact.x) * width / clientWidth,
                      static_cast<float>(contact.y) * -height / clientHeight};
      const Vector2 q = u.Apply(p);
      contact.x = Truncate(clientWidth * q.x / width);
      contact.y = Truncate(-clientHeight * q.y / height);
    }
  }
  // The image's edges are brought to client pixels as well, to be comparable with the contacts:
  // right 1920 at that same scale gives 960.
  m_BoundsWidth = Truncate(static_cast<float>(coordinates.m_RectImage.right) * (clientWidth / width));
  m_BoundsHeight = Truncate(static_cast<float>(coordinates.m_RectImage.bottom) * (clientHeight / height));
}
