#pragma once
// Visitors that look for connections: the monitor and unidentified ones stop
// at the first match.
#include <cstdint>
#include <string>
#include <vector>

#include "SEComSvcListIteratorDisplay.h"

// Whether any connection still shows the monitor.
class SEComSvcListIteratorDisplayEnumerate : public SEComSvcListIteratorDisplay {
 public:
  explicit SEComSvcListIteratorDisplayEnumerate(const std::wstring& monitorName)
      : SEComSvcListIteratorDisplay(monitorName) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
  bool ResultGet() const { return m_Found; }

 private:
  bool m_Found = false;
};

// By the device identification of the connection, or by its section's name.
class SEComSvcListIteratorDisplayFind : public SEComSvcListIteratorDisplay {
 public:
  SEComSvcListIteratorDisplayFind(const std::wstring& text, bool byIdentification)
      : SEComSvcListIteratorDisplay(text), m_ByIdentification(byIdentification) {}
  void Execute(ItsviewServerCommServiceDesktop* service, SEDisplayMonitorSection& section) override;
  bool ResultGet(ItsviewServerCommServiceDesktop** service) const;
  bool ResultSettingsGet(SEDisplayMonitorSectionSettings& settings) const;
  bool ResultSectionNameGet(std::wstring& name) const;

 private:
  const bool m_ByIdentification;
  bool m_Found = false;
  ItsviewServerCommServiceDesktop* m_pService = nullptr;
  SEDisplayMonitorSection m_Section;
};

// Every connection of the device, over the display or the speaker list: older
// connections of a device stay listed until their close reports, ended or not.
template <class S, class V>
class SEComSvcListIteratorCommonFind : public SEComSvcListIterator<S, V> {
 public:
  explicit SEComSvcListIteratorCommonFind(const std::wstring& deviceIdentification)
      : m_DeviceIdentification(deviceIdentification) {}
  void Execute(S* service, V&) override {
    if (SEComSvcListIdentificationEquals(service, m_DeviceIdentification)) m_Services.push_back(service);
  }
  bool Stop() override { return false; }
  const std::vector<S*>& ResultsGet() const { return m_Services; }

 private:
  const std::wstring m_DeviceIdentification;
  std::vector<S*> m_Services;
};

// The unidentified connection with this identity.
class SEComSvcListIteratorUnidentifiedGet : public SEComSvcListIterator<ItsviewServerCommServiceUnidentified, int32_t> {
 public:
  SEComSvcListIteratorUnidentifiedGet(const std::wstring& deviceIdentification, const std::wstring& deviceName)
      : m_DeviceIdentification(deviceIdentification), m_DeviceName(deviceName) {}
  void Execute(ItsviewServerCommServiceUnidentified* core, int32_t&) override;
  bool Stop() override { return m_pCore != nullptr; }
  ItsviewServerCommServiceUnidentified* ResultGet() const { return m_pCore; }

 private:
  const std::wstring m_DeviceIdentification;
  const std::wstring m_DeviceName;
  ItsviewServerCommServiceUnidentified* m_pCore = nullptr;
};
