/*
 * Collects the distinct settings of a monitor's sections and changes sections in place through the
 * reference Execute receives. The updates read the whole settings record, alter some fields and
 * store it again, so that fields they don't name survive. Each sets m_Changed only when it has
 * written something, which the caller reads through IsChanged after the walk.
 */
#include "SEComSvcListIteratorUpdate.h"

#include <algorithm>

#include "SEUtil.h"

void SEComSvcListIteratorDisplayEnumerateSectionInfo::Execute(ItsviewServerCommServiceDesktop* service,
                                                              SEDisplayMonitorSection& section) {
  if (!Matches_(section)) return;
  // Sections with settings A, A and B give two entries, traced as AVAILABLE [0] and AVAILABLE [1].
  if (std::any_of(m_Collected.begin(), m_Collected.end(),
                  [&](const SEDisplayMonitorSectionSettings& known) { return section.SettingsEqual(known); }))
    return;
  // The size before the push is the index the new entry will have in the result. The
  // identification is that of the first connection found with these settings.
  const std::wstring prefix = L"AVAILABLE [" + std::to_wstring(m_Collected.size()) + L"] " +
                              service->CommonGet()->DeviceIdentificationGet();
  section.SectionTrace(m_TraceLevel, prefix.c_str());
  SEDisplayMonitorSectionSettings settings;
  section.SettingsGet(settings);
  m_Collected.push_back(settings);
}

bool SEComSvcListIteratorDisplayEnumerateSectionInfo::ResultGet(
    std::vector<SEDisplayMonitorSectionSettings>& settings) const {
  if (m_Collected.empty()) return false;
  settings = m_Collected;
  return true;
}

void SEComSvcListIteratorDisplayUnassignedUpdateResolution::Execute(ItsviewServerCommServiceDesktop* service,
                                                                    SEDisplayMonitorSection& section) {
  // Both the section name and the connection's identification must equal the given name, so a
  // client moved to a section of another name is left alone.
  if (!Matches_(section) || !SEComSvcListIdentificationEquals(service, m_MonitorName)) return;
  // Sections keep even widths: an odd width that was already applied is no change.
  if (section.Width != (m_Width & ~1) || section.Height != m_Height) {
    SEUtilDebugTrace(SE_TRACE_DETAIL,
                     L"SEComSvcListIteratorDisplayUnassignedUpdateResolution::Execute %s Old:%dx%d New:%dx%d\n",
                     SEUtilWideToUtf8(m_MonitorName.c_str()).c_str(), section.Width, section.Height, m_Width, m_Height);
    SEDisplayMonitorSectionSettings settings;
    section.SettingsGet(settings);
    settings.Width = m_Width;
    settings.Height = m_Height;
    section.SettingsSet(settings);
    m_Changed = true;
  }
  // The first match ends the walk even if its size was already right; IsChanged is then false.
  m_Stop = true;
}

void SEComSvcListIteratorDisplayUpdateEncoder::Execute(ItsviewServerCommServiceDesktop* service,
                                                       SEDisplayMonitorSection& section) {
  if (!Matches_(section)) return;
  // Tested before the comparison of types, so a request for the type already in use is also traced
  // and dropped.
  if (section.EncodingEnforced) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcListIteratorDisplayUpdateEncoder::Execute failed! Ignoring new type:%d due to enforced "
                     L"encoding type:%d\n",
                     m_EncodingType, section.EncodingType);
    return;
  }
  if (m_EncodingType == section.EncodingType) return;
  SEDisplayMonitorSectionSettings settings;
  section.SettingsGet(settings);
  // Fragment count and update rectangles depend on the encoding type, so they are fetched for the
  // new type and stored along with it.
  service->FragmentSettingsGet(m_EncodingType, settings.FragmentCount, settings.UpdateRects);
  settings.EncodingType = m_EncodingType;
  section.SettingsSet(settings);
  m_Changed = true;
}

void SEComSvcListIteratorDisplayUpdateSection::Execute(ItsviewServerCommServiceDesktop* service,
                                                       SEDisplayMonitorSection& section) {
  // Matches_ is not used: here m_MonitorName and m_Settings describe the target section, not a
  // filter.
  if (!SEComSvcListIdentificationEquals(service, m_DeviceIdentification)) return;
  const SEDisplayMonitorSectionSettings& record = *m_Settings;
  SEDisplayMonitorSectionSettings settings;
  section.SettingsGet(settings);
  // Zero means keep the current size: a record of 0x1080 on a 1920x1200 section gives 1920x1080.
  if (record.Width != 0) settings.Width = record.Width;
  if (record.Height != 0) settings.Height = record.Height;
  // From here on values are taken over even when they are 0. Fields not listed, such as
  // EncodingType and FragmentCount, stay as the connection had them.
  settings.OffsetX = record.OffsetX;
  settings.OffsetY = record.OffsetY;
  settings.Rotation = record.Rotation;
  settings.Brightness = record.Brightness;
  settings.Contrast = record.Contrast;
  settings.MirrorFlip = record.MirrorFlip;
  settings.Quality = record.Quality;
  // The name is given at construction, so a new section is built and assigned as a whole,
  // replacing name and settings together.
  SEDisplayMonitorSection moved(m_MonitorName);
  moved.SettingsSet(settings);
  section = moved;
  m_Changed = true;
  m_Stop = true;
}
