#pragma once
// Ties a display connection to the picture it receives: which monitor (by
// name), which part of it and how it is encoded. Connections with equal
// sections share one frame pipeline.
#include <cstdint>
#include <string>

class ItsviewServerCommServiceDesktop;

struct SEDisplayMonitorSectionSettings {
  int32_t Width = 0;  // even
  int32_t Height = 0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  int32_t Rotation = 0;
  int32_t Brightness = 0;
  int32_t Contrast = 0;
  bool MirrorFlip = false;
  int32_t Quality = 0;
  int32_t Subsampling = 0;
  int32_t EncodingType = 0;
  int32_t FragmentCount = 0;
  bool UpdateRects = false;
  bool EncodingEnforced = false;  // a later change of encoding type is refused
};

class SEDisplayMonitorSection : public SEDisplayMonitorSectionSettings {
 public:
  SEDisplayMonitorSection() = default;
  explicit SEDisplayMonitorSection(const std::wstring& name) : m_Name(name) {}

  // From the client's own request, or from its video-wall placement.
  void SectionInit(ItsviewServerCommServiceDesktop* desktop, bool videoWallSwitch);
  // Every field but the name; the width is made even.
  void SettingsSet(SEDisplayMonitorSectionSettings settings);
  void SettingsGet(SEDisplayMonitorSectionSettings& settings) const;
  // Fragment count and the enforced flag play no part.
  bool SettingsEqual(const SEDisplayMonitorSectionSettings& settings) const;
  bool NameEquals(const std::wstring& name) const;
  const std::wstring& NameGet() const { return m_Name; }
  void NameSet(const std::wstring& name) { m_Name = name; }
  void SectionTrace(uint32_t level, const wchar_t* prefix) const;

 private:
  std::wstring m_Name;
};
