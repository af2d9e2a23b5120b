/*
 * Records what a list walk finds: Execute tests one entry and keeps a hit, Stop then ends the
 * walk, and the getters are read afterwards. Without a hit they return false or null and leave the
 * caller's output as it was.
 */
#include "SEComSvcListIteratorFind.h"

void SEComSvcListIteratorDisplayEnumerate::Execute(ItsviewServerCommServiceDesktop*,
                                                   SEDisplayMonitorSection& section) {
  if (!Matches_(section)) return;
  m_Found = true;
  m_Stop = true;
}

void SEComSvcListIteratorDisplayFind::Execute(ItsviewServerCommServiceDesktop* service,
                                              SEDisplayMonitorSection& section) {
  // When searching by identification, m_MonitorName holds a device identification and the section
  // is not looked at.
  const bool match =
      m_ByIdentification ? SEComSvcListIdentificationEquals(service, m_MonitorName) : Matches_(section);
  if (!match) return;
  m_pService = service;
  // Copied, so that its name and settings can still be read once the walk is over.
  m_Section = section;
  m_Found = true;
  m_Stop = true;
}

bool SEComSvcListIteratorDisplayFind::ResultGet(ItsviewServerCommServiceDesktop** service) const {
  if (m_Found && service) *service = m_pService;
  return m_Found;
}

bool SEComSvcListIteratorDisplayFind::ResultSettingsGet(SEDisplayMonitorSectionSettings& settings) const {
  if (m_Found) m_Section.SettingsGet(settings);
  return m_Found;
}

bool SEComSvcListIteratorDisplayFind::ResultSectionNameGet(std::wstring& name) const {
  if (m_Found) name = m_Section.NameGet();
  return m_Found;
}

void SEComSvcListIteratorUnidentifiedGet::Execute(ItsviewServerCommServiceUnidentified* core, int32_t&) {
  if (core->IdentityCompare(m_DeviceIdentification, m_DeviceName)) m_pCore = core;
}
