#pragma once
// The service manager as the main loop uses it, bound to the loop's display
// list and device controller.
#include <cstdint>
#include <memory>
#include <string>

class ItsviewServerCommServiceUnidentified;
class ItsviewServerCommServiceDesktop;
class ItsviewServerCommServiceSpeaker;
struct SEClientInfo;

class ISEComSvcManager {
 public:
  virtual ~ISEComSvcManager() = default;

  // Starts the connection and lists it; on failure the connection is deleted.
  virtual bool UnidentifiedInsert(ItsviewServerCommServiceUnidentified* service) = 0;
  // Stops, unlists and deletes the connection.
  virtual void UnidentifiedRemove(ItsviewServerCommServiceUnidentified* service) = 0;
  virtual uint32_t UnidentifiedCountGet() = 0;
  virtual void UnidentifiedRemoveAll() = 0;
  // Whether the connection with this identity is still listed as unidentified.
  virtual bool UnidentifiedFind(const std::wstring& deviceIdentification, const std::wstring& deviceName) = 0;
  virtual bool DisplayInsert(ItsviewServerCommServiceDesktop* service, bool videoWallSwitch,
                             std::wstring& monitorName, int32_t* bubble) = 0;
  // Disconnects, unlists and deletes the service.
  virtual bool DisplayRemove(ItsviewServerCommServiceDesktop* service, std::wstring& monitorName) = 0;
  virtual void DisplayDisconnectAll() = 0;
  virtual void DisplayRemoveAll() = 0;
  // Lists the speaker (its connection leaves the unidentified list) after
  // disconnecting an older speaker of the same device.
  virtual void AudioSpeakerInsert(ItsviewServerCommServiceSpeaker* speaker) = 0;
  // Disconnects, unlists and deletes the speaker.
  virtual bool AudioSpeakerRemove(ItsviewServerCommServiceSpeaker* speaker) = 0;
  virtual void AudioSpeakerRemoveAll() = 0;
  virtual void AudioSpeakerDisconnectAll() = 0;
  // count records, or null with count 0.
  virtual std::shared_ptr<const SEClientInfo> ClientInfoListGet(uint32_t& count) = 0;
};
