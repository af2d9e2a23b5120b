#pragma once
// The communication services through which the engine sees a viewer
// connection: unidentified before the identification, then a display or a
// speaker service sharing one common part.
#include <cstdint>
#include <string>

#include "ItsviewCommSvcTransmitBuffer.h"

class ItsviewServerCommServiceUnidentified {
 public:
  virtual ~ItsviewServerCommServiceUnidentified() = default;

  virtual bool OperationStart() = 0;
  virtual void OperationStop(bool noWait) = 0;
  // True when both texts equal the connection's identity, ignoring case.
  virtual bool IdentityCompare(const std::wstring& deviceIdentification, const std::wstring& displayText) = 0;
  // True while an identified service holds the connection: that service owns
  // it then. One whose identification failed or was refused is not identified,
  // whatever identity it took.
  virtual bool IsIdentified() = 0;
};

class ItsviewServerCommServiceIdentifiedCommon {
 public:
  virtual ~ItsviewServerCommServiceIdentifiedCommon() = default;

  virtual void Disconnect(bool noWait) = 0;
  virtual const std::wstring& DeviceIdentificationGet() = 0;
  // The viewer's name, one blank, then its address and port.
  virtual const std::wstring& DeviceNameGet() = 0;
  // Connection type: 0 network, 1 HTML5, 2 and 3 USB.
  virtual void ConnectionInfoGet(int32_t& connectionType, int32_t& osType) = 0;
  virtual void IdentificationWordsGet(int16_t& word1, uint16_t& word2) = 0;
  virtual bool IsEncrypted() = 0;
  virtual ItsviewCommSvcTransmitBufferFactory* TransmitBufferFactoryGet() = 0;
  // Takes ownership of the buffer.
  virtual bool TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer) = 0;
  virtual bool TransmitError(int32_t code) = 0;
  virtual bool TransmitFragmentReset() = 0;
  // The engine serves the connection now: its place among the connections not
  // served yet goes back, so that it no longer counts against their limits.
  virtual void AdmissionPlaceRelease() = 0;
};

class ItsviewServerCommServiceIdentifiedBase {
 public:
  virtual ~ItsviewServerCommServiceIdentifiedBase() = default;

  virtual ItsviewServerCommServiceIdentifiedCommon* CommonGet() = 0;
};

class ItsviewServerCommServiceDesktop : public ItsviewServerCommServiceIdentifiedBase {
 public:
  virtual void FlowControlStart() = 0;
  virtual void FlowControlWait() = 0;
  virtual void FlowControlReset() = 0;
  // The last rotation the viewer sent, taken once; -1 when none is pending.
  virtual int32_t RotationGet() = 0;
  virtual int32_t ResolutionCountGet() = 0;
  // -1 for an index out of range.
  virtual int32_t ResolutionWidthGet(uint32_t index) = 0;
  virtual int32_t ResolutionHeightGet(uint32_t index) = 0;
  virtual int32_t FramesPerSecondGet() = 0;
  virtual void EdidGet(const uint8_t*& data, int32_t& length) = 0;
  virtual void EncoderSettingsGet(int32_t& encodingType, bool& enforced, int32_t& quality,
                                  int32_t& subsampling) = 0;
  virtual void FragmentSettingsGet(int32_t encodingType, int32_t& fragmentCount, bool& updateRectangles) = 0;
  // True once after the connection dropped frames it could not send: the
  // next frame must bring the whole picture (and a key frame) again.
  virtual bool FrameRefreshTake() = 0;
};

class ItsviewServerCommServiceSpeaker : public ItsviewServerCommServiceIdentifiedBase {};
