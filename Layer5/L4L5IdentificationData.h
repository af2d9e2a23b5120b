#pragma once
// The identification record a transport fills: header and 334-byte payload.
#include <string>

#include "ItsviewCommLayer4IdentificationData.h"
#include "SmplHeader.h"

class L4L5IdentificationData : public ItsviewCommLayer4IdentificationData {
 public:
  L4L5IdentificationData();

  uint32_t HeaderSizeGet() override;
  uint8_t* HeaderGet() override;
  uint32_t PayloadSizeGet() override;
  uint8_t* PayloadGet() override;
  bool IsHeaderValid() override;
  bool IsSpeakerClient() override;
  void SpeakerClientTypeApply() override;
  ItsviewCommLayer4IdentificationData* Clone() override;
  void CloneRelease(ItsviewCommLayer4IdentificationData* record) override;

  const SmplHeader& HeaderRecordGet() const { return m_Header; }
  // The payload texts up to their first zero unit or the end of their field.
  std::wstring DeviceIdentificationGet() const;
  std::wstring DeviceNameGet() const;

 private:
  std::wstring PayloadTextGet_(uint32_t offset, uint32_t units) const;

  SmplHeader m_Header;
  uint8_t m_Payload[IDENTIFICATION_PAYLOAD_SIZE];
};
