#pragma once
// Base of the display-list visitors that act on the connections of one
// monitor name, optionally only on those whose section settings are equal to
// a given record.
#include <optional>
#include <string>

#include "ItsviewServerCommService.h"
#include "SEComSvcListIterator.h"
#include "SEDisplayMonitorSection.h"

class SEComSvcListIteratorDisplay : public SEComSvcListIterator<ItsviewServerCommServiceDesktop, SEDisplayMonitorSection> {
 public:
  bool Stop() override { return m_Stop; }

 protected:
  explicit SEComSvcListIteratorDisplay(const std::wstring& monitorName) : m_MonitorName(monitorName) {}
  SEComSvcListIteratorDisplay(const std::wstring& monitorName, const SEDisplayMonitorSectionSettings& settings)
      : m_MonitorName(monitorName), m_Settings(settings) {}

  bool Matches_(const SEDisplayMonitorSection& section) const {
    return section.NameEquals(m_MonitorName) && (!m_Settings || section.SettingsEqual(*m_Settings));
  }

  const std::wstring m_MonitorName;
  const std::optional<SEDisplayMonitorSectionSettings> m_Settings;
  bool m_Stop = false;
};

// Text comparisons and trace arguments shared by the visitors.
bool SEComSvcListIdentificationEquals(ItsviewServerCommServiceIdentifiedBase* service, const std::wstring& text);
std::string SEComSvcListIdentificationUtf8(ItsviewServerCommServiceIdentifiedBase* service);
