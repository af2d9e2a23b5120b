#include "tsviewServerApi.h"

#include <cstdlib>
#include <memory>

#include "IkorvidApi.h"
#include "ItsviewCommConnectorL4.h"
#include "L5UtilDebugTrace.h"
#include "PLUPList.h"
#include "PlatformMemory.h"
#include "SEMainEventPartsEngine.h"
#include "SEServer.h"
#include "SEUtil.h"
#include "SIDisplayConfig.h"
#include "SIServerEvents.h"
#include "SIServerEventsConnectors.h"

namespace {

// Built on first request, destroyed at exit only when it was built.
std::unique_ptr<SEServer> g_ServerSingleton;
// The running server; null while the engine is stopped.
ItsviewLibServerApi* g_pServerApi = nullptr;

// The engine's threads use process-wide objects that end at exit: an engine
// the application left running stops before they do.
void ServerStopAtExit() { tsviewServerStop(); }

}  // namespace

ItsviewLibServerApi* korvidServerApiGet() {
  if (!g_ServerSingleton) {
    try {
      g_ServerSingleton = std::make_unique<SEServer>();
    } catch (...) {
      SIUtilDebugTrace(SI_TRACE_FAILURE, L"korvidServerApiGet failed! Exception\n");
      return nullptr;
    }
  }
  return g_ServerSingleton.get();
}

extern "C" {

void tsviewServerEventCallbacksSet(void* context, uint64_t reserved1, OnEvtClientConnectedCallback connected,
                                   OnEvtClientDisconnectedCallback disconnected,
                                   OnEvtClientDisplayRotationCallback rotation, OnEvtClientGuiBubbleCallback bubble,
                                   uint64_t reserved2) {
  SIServerEventsGet().CallbacksSet(context, reserved1, connected, disconnected, rotation, bubble, reserved2);
}

int32_t tsviewServerStart(void) {
  // Current only once its loop runs: after a refused start the other entry
  // functions find no server and return at once.
  ItsviewLibServerApi* server = korvidServerApiGet();
  if (!server) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"tsviewServerStart failed! korvidServerApiGet\n");
    return 0;
  }
  // The running engine's threads use the settings store and the trace masks
  // without locks: a second start must not touch them.
  if (g_ServerSingleton->IsRunning()) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"tsviewServerStart failed! g_pServerApi->Start\n");
    return 0;
  }
  platform::MemoryArenasBound();
  uint32_t api = 0, srv = 0, cua = 0, cui = 0, cne = 0, cse = 0, img = 0, pls = 0;
  SISettingsDebugLevelsGet(api, srv, cua, cui, cne, cse, img, pls, nullptr);
  // Defaults in place of the user's settings would weaken what they ask for
  // (a required TLS would give plain connections): fail closed.
  PLUPList& store = PLUPList::GetInstance();
  const std::string unreadable = store.ReadFailureGet();
  if (!unreadable.empty()) {
    SIUtilDebugTrace(SI_TRACE_ALWAYS, L"tsviewServerStart failed! Preferences %s cannot be read: %s\n",
                     store.PlistPathGet().c_str(), unreadable.c_str());
    return 0;
  }
  tsviewPSDebugLevelSet(pls);
  tsviewCommL4DebugLevelSet(cne, nullptr);
  tsviewCommL5DebugLevelSet(cse, nullptr);
  server->DebugLevelSet(api, srv, img, nullptr);
  SIServerEvents& events = SIServerEventsGet();
  // The network layer's connectors, unless another set was installed.
  if (!SIConnectorsGet()) SIConnectorsSet(&SIServerEventsConnectorsGet());
  events.CommunicationEventsSet(server->CommunicationEventsGet());
  // The main loop builds its devices, lists and manager with the engine's own parts.
  if (!SEMainEventPartsFactoryGet()) SEMainEventPartsFactorySet(&SEMainEventPartsFactoryEngineGet());
  if (!server->Start(korvidApiGet(), korvidApi2Get(), &events, 0, 0, L"DisplayAdapterFriendlyName", false)) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"tsviewServerStart failed! g_pServerApi->Start\n");
    return 0;
  }
  g_pServerApi = server;
  // Registered after the process-wide objects the engine has used so far,
  // so it runs before their destructors.
  static const bool stopAtExit = std::atexit(ServerStopAtExit) == 0;
  (void)stopAtExit;
  return 1;
}

void tsviewServerStop(void) {
  if (!g_pServerApi) return;
  g_pServerApi->Stop();
  g_pServerApi = nullptr;
}

void tsviewServerOnDisplayChanged(void) {
  if (!g_pServerApi) return;
  SIDisplayConfig config;
  if (!config.Query()) {
    SIUtilDebugTrace(SI_TRACE_FAILURE, L"tsviewServerOnDisplayChanged failed! DisplayConfig.Query\n");
    return;
  }
  _RECT total;
  config.TotalBoundsGet(total);
  uint32_t id = 0;
  _RECT desktop;
  _RECT image;
  int32_t rotation = 0;
  for (uint32_t index = 0; config.Enumerate(index, id, desktop, image, rotation); ++index)
    g_pServerApi->DisplayCoordinatesUpdate(static_cast<int32_t>(id), 0, desktop, rotation, image, total, true);
}

void tsviewServerOnPowerDisplaySuspended(void) {
  if (g_pServerApi) g_pServerApi->RaiseEvtPowerSuspended();
}

void tsviewServerOnPowerDisplayResumed(void) {
  if (g_pServerApi) g_pServerApi->RaiseEvtPowerResumed();
}

void tsviewServerOnPowerSystemSuspend(void) {
  if (g_pServerApi) g_pServerApi->RaiseEvtPowerSuspended();
}

void tsviewServerOnPowerSystemResumed(void) {
  if (g_pServerApi) g_pServerApi->RaiseEvtPowerResumed();
}

}  // extern "C"
