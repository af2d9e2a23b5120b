/*
 * Implements the parts of the device interface that do not depend on the kind of input, so a
 * derived class adds its send methods alone. The constructor fixes the identity; the layer later
 * supplies the sink and reports state changes. Until DataSinkSet has run the sink is null, so send
 * methods start with SinkMissing_.
 */
#pragma once
// What the four virtual input devices share: identity, PnP state and the
// layer's data sink of the device's kind.
#include <cstdint>
#include <string>

#include "ItvkitDevice.h"
#include "SEUtil.h"

constexpr const wchar_t* kSEDeviceHardwareIdHid =
    L"{0511CEC1-0EB4-4ADE-9284-CD36606C3906}\\VID_HALCYONBRICK_PID_TESSAVIEW_DRIVER_HID_0001";
constexpr const wchar_t* kSEDeviceHardwareIdMouse =
    L"{0511CEC1-0EB4-4ADE-9284-CD36606C3906}\\VID_HALCYONBRICK&PID_TESSAVIEW_VIRTUAL_MOUSE_0001";

// Kind is the layer's device interface to implement, Sink the type its data sink is cast to. The
// two must belong together.
template <class Kind, class Sink>
class SEDeviceInputBase : public Kind {
 public:
  PLGuid DeviceGuidGet() override { return m_Guid; }
  void HardwareIdGet(std::wstring& first, std::wstring& hardwareId) override {
    first.clear();
    hardwareId = m_HardwareId;
  }
  int32_t DeviceTypeGet() override { return m_DeviceType; }
  bool ReservedQuery() override { return false; }
  void OnPnpStateChange(uint32_t state, uint32_t) override {
    SEUtilDebugTrace(SE_TRACE_DEVICE, L"%s::OnPnpStateChange PnpState: %d\n", m_ClassName, static_cast<int>(state));
    m_PnpState = state;
  }
  void OnDeviceInterfaceArrival(const wchar_t* text) override {
    SEUtilDebugTrace(SE_TRACE_DEVICE, L"%s::OnDeviceInterfaceArrival %s\n", m_ClassName,
                     SEUtilWideToUtf8(text ? text : L"").c_str());
  }
  void ReservedNotify() override {}
  // The cast is unchecked, so the layer must pass a sink of type Sink. A null pointer puts the
  // device back into the state SinkMissing_ reports.
  void DataSinkSet(void* sink) override { m_pDataSink = static_cast<Sink*>(sink); }

  uint32_t PnpStateGet() const { return m_PnpState; }

 protected:
  // The class name and hardware id are kept as pointers, not copied, so they must outlive the
  // device, as string literals do.
  SEDeviceInputBase(const char* className, const PLGuid& guid, int32_t deviceType, const wchar_t* hardwareId)
      : m_ClassName(className), m_Guid(guid), m_DeviceType(deviceType), m_HardwareId(hardwareId) {}

  // The device's own "<class>::<operation> failed! nullptr == m_pDataSink" line.
  bool SinkMissing_(const char* operation) const {
    if (m_pDataSink) return false;
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"%s::%s failed! nullptr == m_pDataSink\n", m_ClassName, operation);
    return true;
  }

  const char* const m_ClassName;
  const PLGuid m_Guid;
  Sink* m_pDataSink = nullptr;

 private:
  const int32_t m_DeviceType;
  const wchar_t* const m_HardwareId;
  uint32_t m_PnpState = PNPSTATE_REMOVED;
};
