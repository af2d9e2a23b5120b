/*
 * One object plays the display service, its common part and its message factory, so CommonGet and
 * TransmitBufferFactoryGet both return the object itself. Tests steer it through the public
 * behaviour fields and read back the atomic counters and the list from Sent. The counters can be
 * read while the engine runs, and the list is guarded by a mutex, but the plain fields have no
 * protection and must be set beforehand. The second class is a small identity check for a
 * connection that stays unidentified.
 */
#pragma once
// Recording stand-ins of the communication services the engine walks: a
// display connection (service, common part and message factory in one) and an
// unidentified connection. Safe to use from several threads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ItsviewServerCommService.h"

class FakeCommServiceDesktop : public ItsviewServerCommServiceDesktop,
                               public ItsviewServerCommServiceIdentifiedCommon,
                               public ItsviewCommSvcTransmitBufferFactory {
 public:
  // Connection type and operating system type are only stored and handed back by
  // ConnectionInfoGet.
  explicit FakeCommServiceDesktop(std::wstring deviceIdentification, int32_t connectionType = 0, int32_t osType = 1);

  // ItsviewServerCommServiceIdentifiedBase
  ItsviewServerCommServiceIdentifiedCommon* CommonGet() override { return this; }
  // ItsviewServerCommServiceDesktop
  void FlowControlStart() override { ++flowControlStarts; }
  void FlowControlWait() override;
  void FlowControlReset() override { ++flowControlResets; }
  // Reads and clears the request in one atomic step, so a single request is taken by one caller
  // even if two threads ask together.
  bool FrameRefreshTake() override { return refreshWanted.exchange(false); }
  int32_t RotationGet() override { return -1; }
  // The count and the two getters below read the same list, so an emptied list gives 0 here and -1
  // from both getters.
  int32_t ResolutionCountGet() override { return static_cast<int32_t>(resolutions.size()); }
  int32_t ResolutionWidthGet(uint32_t index) override;
  int32_t ResolutionHeightGet(uint32_t index) override;
  int32_t FramesPerSecondGet() override { return framesPerSecond; }
  void EdidGet(const uint8_t*& data, int32_t& length) override;
  void EncoderSettingsGet(int32_t& type, bool& enforced, int32_t& quality, int32_t& subsampling) override;
  void FragmentSettingsGet(int32_t type, int32_t& fragmentCount, bool& updateRectangles) override;
  // ItsviewServerCommServiceIdentifiedCommon
  void Disconnect(bool noWait) override {
    ++disconnects;
    // A no-wait disconnect raises both counters, so waiting disconnects are disconnects minus
    // disconnectsNoWait: three in total with one no-wait means two waited.
    if (noWait) ++disconnectsNoWait;
  }
  const std::wstring& DeviceIdentificationGet() override { return m_DeviceIdentification; }
  const std::wstring& DeviceNameGet() override { return m_DeviceName; }
  void ConnectionInfoGet(int32_t& connectionType, int32_t& osType) override;
  void IdentificationWordsGet(int16_t& word1, uint16_t& word2) override;
  bool IsEncrypted() override { return false; }
  // A test can take the factory away entirely with factoryAvailable, which differs from
  // createSucceeds, where the factory exists but its Create methods return null.
  ItsviewCommSvcTransmitBufferFactory* TransmitBufferFactoryGet() override { return factoryAvailable ? this : nullptr; }
  // Takes ownership of the buffer whatever the result.
  bool TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer) override;
  bool TransmitError(int32_t code) override;
  bool TransmitFragmentReset() override;
  void AdmissionPlaceRelease() override { ++admissionPlaceReleases; }
  // ItsviewCommSvcTransmitBufferFactory
  ItsviewCommSvcTransmitBuffer* CreateAudioUpdate(ItsviewCommSvcBuffer*, uint32_t, uint32_t, uint32_t) override;
  ItsviewCommSvcTransmitBuffer* CreateVisibility(uint8_t visible, uint32_t displayCount) override;
  ItsviewCommSvcTransmitBuffer* CreateSettings() override;
  ItsviewCommSvcTransmitBuffer* CreateFrameUpdate(ItsviewCommSvcBuffer* payload, uint32_t width, uint32_t height,
                                                  uint32_t pitch, const _RECT* rectangle, int32_t encodingType,
                                                  int32_t subsampling, int32_t quality, int32_t fragmentCount,
                                                  int32_t ignored) override;

  // What reached the connection, one text per submitted message or error.
  std::vector<std::string> Sent() const;

  // Behaviour, set before use.
  std::vector<std::pair<int32_t, int32_t>> resolutions{{1920, 1080}};
  int32_t framesPerSecond = 60;
  int32_t encodingType = 4;
  bool encodingEnforced = false;
  int32_t quality = 80;
  int32_t subsampling = 1;
  bool factoryAvailable = true;
  // Applies to all four Create methods at once.
  bool createSucceeds = true;
  // Affects submitted buffers only; errors and fragment resets have their own switches below.
  bool submitSucceeds = true;
  bool transmitErrorSucceeds = true;
  bool fragmentResetSucceeds = true;
  // Runs inside FlowControlWait on the calling thread, so a hook that blocks holds up that caller.
  // It may be left empty.
  std::function<void()> onFlowControlWait;
  std::atomic<bool> refreshWanted{false};  // taken by the next FrameRefreshTake

  std::atomic<int> disconnects{0};
  std::atomic<int> disconnectsNoWait{0};
  std::atomic<int> flowControlStarts{0};
  std::atomic<int> flowControlWaits{0};
  std::atomic<int> flowControlResets{0};
  std::atomic<int> admissionPlaceReleases{0};

 private:
  void Record_(std::string text);

  // Must stay declared before m_DeviceName, which is built from it; members are initialised in
  // declaration order, so swapping them would read this string before it exists.
  const std::wstring m_DeviceIdentification;
  const std::wstring m_DeviceName;
  const int32_t m_ConnectionType;
  const int32_t m_OsType;
  // Guards m_Sent only. It is mutable so that the const Sent can lock it.
  mutable std::mutex m_Lock;
  std::vector<std::string> m_Sent;
};

class FakeCommServiceUnidentified : public ItsviewServerCommServiceUnidentified {
 public:
  FakeCommServiceUnidentified(std::wstring deviceIdentification, std::wstring deviceName)
      : m_DeviceIdentification(std::move(deviceIdentification)), m_DeviceName(std::move(deviceName)) {}
  // Starting succeeds without doing anything and stopping is empty, so no state changes between
  // the two.
  bool OperationStart() override { return true; }
  void OperationStop(bool) override {}
  bool IdentityCompare(const std::wstring& deviceIdentification, const std::wstring& displayText) override;
  // Stays false even after IdentityCompare has matched.
  bool IsIdentified() override { return false; }

 private:
  const std::wstring m_DeviceIdentification;
  const std::wstring m_DeviceName;
};
