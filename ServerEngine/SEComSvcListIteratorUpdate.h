#pragma once
// Visitors that read or change the sections of the display list: the distinct
// settings of a monitor, and the updates that must run in write walks.
#include <cstdint>
#include <string>
#include <vector>

#include "SEComSvcListIteratorDisplay.h"

// Collects the distinct settings among the sections of one monitor, one
// pipeline being built per distinct setting.
class SEComSvcListIteratorDisplayEnumerateSectionInfo : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayEnumerateSectionInfo(const std::wstring& monitorName, uint32_t traceLevel)
      : SEComSvcListIteratorDisplay(monitorName), m_TraceLevel(traceLevel) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
  // In collection order; false when nothing was collected.
  bool ResultGet(std::vector<SEDisplayMonitorSectionSettings>& settings) const;

 private:
  const uint32_t m_TraceLevel;
  std::vector<SEDisplayMonitorSectionSettings> m_Collected;
};

// A client changed its resolution: its own section (not a video-wall one)
// follows. Write walk.
class SEComSvcListIteratorDisplayUnassignedUpdateResolution : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayUnassignedUpdateResolution(const std::wstring& monitorName, int32_t width,
                                                        int32_t height)
      : SEComSvcListIteratorDisplay(monitorName), m_Width(width), m_Height(height) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
  bool IsChanged() const { return m_Changed; }

 private:
  const int32_t m_Width;
  const int32_t m_Height;
  bool m_Changed = false;
};

// A new encoding type for the sections of a monitor, or of one section.
// Write walk.
class SEComSvcListIteratorDisplayUpdateEncoder : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayUpdateEncoder(const SEDisplayMonitorSection& section, int32_t encodingType)
      : SEComSvcListIteratorDisplay(section.NameGet(), section), m_EncodingType(encodingType) {}
  SEComSvcListIteratorDisplayUpdateEncoder(const std::wstring& monitorName, int32_t encodingType)
      : SEComSvcListIteratorDisplay(monitorName), m_EncodingType(encodingType) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
  bool IsChanged() const { return m_Changed; }

 private:
  const int32_t m_EncodingType;
  bool m_Changed = false;
};

// Moves a client's connection onto another section (a video-wall
// assignment). Write walk.
class SEComSvcListIteratorDisplayUpdateSection : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayUpdateSection(const std::wstring& deviceIdentification, const std::wstring& monitorName,
                                           const SEDisplayMonitorSectionSettings& settings)
      : SEComSvcListIteratorDisplay(monitorName, settings), m_DeviceIdentification(deviceIdentification) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
  bool IsChanged() const { return m_Changed; }

 private:
  const std::wstring m_DeviceIdentification;
  bool m_Changed = false;
};
