/*
 * Takes the engine's reports and keeps what is needed to pass them on: the console's callbacks and
 * the engine's communication-events pointer. tsviewServerEventCallbacksSet reaches CallbacksSet
 * without asking whether the engine runs, so callbacks can be registered before a start.
 * tsviewServerStart stores the communication events first and then hands this same object to the
 * server's Start, so the pointer is in place before the engine can ask for connectors.
 */
#pragma once
// The engine's reports to the console (connection, rotation and GUI-bubble
// callbacks with UTF-8 texts), the keyboard policy, software keys and the
// connectors. One process-wide instance.
#include <atomic>
#include <cstdint>

#include "ItsviewLibServerEvents.h"
#include "ItsviewServerCommunicationEvents.h"
#include "tsviewServerApi.h"

class SIServerEvents : public ItsviewLibServerEvents {
 public:
  void OnEvtServerStopped() override;
  bool OnConnectorsEnable(bool resumed) override;
  void OnConnectorsDisable(bool suspended) override;
  void OnEvtConnectionEstablished(const wchar_t* id, const wchar_t* description) override;
  void OnEvtConnectionDropped(const wchar_t* id, const wchar_t* description, int32_t closeKind,
                              int32_t reason) override;
  void OnEvtConnectionProtocolNative(const wchar_t* id, const wchar_t* description, int32_t condition) override;
  void OnEvtReserved() override;
  void OnEvtDisplayCoordinatesUpdated(int32_t count, const SEClientInfo* infos) override;
  void OnEvtDeviceDisplayVisibility(const wchar_t* id, const wchar_t* description, bool visible, int32_t index,
                                    bool firstFramePending) override;
  void OnEvtDeviceDisplayRotation(int32_t serialNumber, uint64_t reserved, int32_t rotation) override;
  void OnEvtDeviceKeyboardSoftKey(int32_t code, uint32_t flags) override;
  bool OnEvtVerificationInputKeyboard(int32_t osType, int32_t connectionType, bool encrypted) override;
  void OnEvtGuiBubble(int32_t code) override;
  void OnEvtConnectionCount(int32_t kind, bool nonEmpty, uint32_t count) override;
  void OnEvtDisplayAdapterFailed() override;
  void OnEvtGuiBubbleHeldBack(const wchar_t* id, int32_t code, uint32_t count) override;
  void OnEvtDeviceDisplayRotationHeldBack(const wchar_t* id, uint32_t count) override;

  // Set by the engine's start; handed to the listener.
  void CommunicationEventsSet(ItsviewServerCommunicationEvents* events) { m_pCommunicationEvents = events; }
  // The exported tsviewServerEventCallbacksSet forwards its arguments here unchanged, the two
  // reserved values included.
  void CallbacksSet(void* context, uint64_t reserved1, OnEvtClientConnectedCallback connected,
                    OnEvtClientDisconnectedCallback disconnected, OnEvtClientDisplayRotationCallback rotation,
                    OnEvtClientGuiBubbleCallback bubble, uint64_t reserved2);

 private:
  // The console may replace these while the engine's thread reads them.
  std::atomic<ItsviewServerCommunicationEvents*> m_pCommunicationEvents{nullptr};
  std::atomic<void*> m_pContext{nullptr};
  std::atomic<uint64_t> m_Reserved1{0};
  // Null until a function is registered. Each field is an atomic of its own, so code that reports
  // an event should load the pointer once, test that copy and call through it; a second load could
  // give another value.
  std::atomic<OnEvtClientConnectedCallback> m_pfnConnected{nullptr};
  std::atomic<OnEvtClientDisconnectedCallback> m_pfnDisconnected{nullptr};
  std::atomic<OnEvtClientDisplayRotationCallback> m_pfnRotation{nullptr};
  std::atomic<OnEvtClientGuiBubbleCallback> m_pfnGuiBubble{nullptr};
  std::atomic<uint64_t> m_Reserved2{0};
};

// The exported callback setter and tsviewServerStart both go through this function, which is how
// callbacks set before a start reach the engine's events object.
SIServerEvents& SIServerEventsGet();
