#pragma once
// Visitors that look for one connection and stop at the first match.
#include <cstdint>
#include <string>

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

// By device identification, over the display or the speaker list.
template <class S, class V>
class SEComSvcListIteratorCommonFind : public SEComSvcListIterator<S, V> {
 public:
  explicit SEComSvcListIteratorCommonFind(const std::wstring& deviceIdentification)
      : m_DeviceIdentification(deviceIdentification) {}
  void Execute(S* service, V&) override {
    if (!SEComSvcListIdentificationEquals(service, m_DeviceIdentification)) return;
    m_pService = service;
  }
  bool Stop() override { return m_pService != nullptr; }
  bool ResultGet(S** service) const {
    if (m_pService && service) *service = m_pService;
    return m_pService != nullptr;
  }

 private:
  const std::wstring m_DeviceIdentification;
  S* m_pService = nullptr;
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
