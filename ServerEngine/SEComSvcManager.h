#pragma once
// Takes viewer connections into service and out of it: started and parked as
// unidentified, moved to the display or speaker list once identified
// (replacing an older connection of the same device), and stopped and deleted
// when they close.
#include <cstdint>
#include <memory>
#include <string>

#include "ISEComSvcManager.h"
#include "ISEDeviceLifetimeTargets.h"
#include "ItsviewServerCommService.h"
#include "SEDisplayMonitorSection.h"
#include "SEListCommServices.h"

class ISEDeviceApiController;

class SEComSvcManager : public ISEComSvcManager {
 public:
  SEComSvcManager(SEListCommServicesDesktop& displayList, ISEDeviceApiController& controller);

  bool UnidentifiedInsert(ItsviewServerCommServiceUnidentified* core) override;
  void UnidentifiedRemove(ItsviewServerCommServiceUnidentified* core) override;
  uint32_t UnidentifiedCountGet() override { return m_ListUnidentified.CountItemsGet(); }
  void UnidentifiedRemoveAll() override;
  bool UnidentifiedFind(const std::wstring& deviceIdentification, const std::wstring& deviceName) override;
  bool DisplayInsert(ItsviewServerCommServiceDesktop* service, bool videoWallSwitch, std::wstring& monitorName,
                     int32_t* bubble) override;
  bool DisplayRemove(ItsviewServerCommServiceDesktop* service, std::wstring& monitorName) override;
  void DisplayDisconnectAll() override;
  void DisplayRemoveAll() override;
  void AudioSpeakerInsert(ItsviewServerCommServiceSpeaker* speaker) override;
  bool AudioSpeakerRemove(ItsviewServerCommServiceSpeaker* speaker) override;
  void AudioSpeakerRemoveAll() override;
  void AudioSpeakerDisconnectAll() override;
  std::shared_ptr<const SEClientInfo> ClientInfoListGet(uint32_t& count) override;

  static std::wstring ClientKindText(ItsviewServerCommServiceIdentifiedCommon* common);

 private:
  bool ExistingFind_(const std::wstring& deviceIdentification, bool disconnectPrevious);
  // An older speaker of the device is always disconnected.
  void ExistingFind_(const std::wstring& deviceIdentification);
  // An identified connection's core goes on inside its identified service.
  void UnidentifiedUnlist_(ItsviewServerCommServiceIdentifiedCommon* common);
  ItsviewServerCommServiceUnidentified* UnidentifiedGet_(const std::wstring& deviceIdentification,
                                                         const std::wstring& deviceName);

  SEListCommServices<ItsviewServerCommServiceUnidentified, int32_t> m_ListUnidentified;
  // Speakers are not served: each is listed only until its connection has ended.
  SEListCommServices<ItsviewServerCommServiceSpeaker, int32_t> m_ListSpeakers;
  SEListCommServicesDesktop& m_DisplayList;
  ISEDeviceApiController& m_Controller;
};
