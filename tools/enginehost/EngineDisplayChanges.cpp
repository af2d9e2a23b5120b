#include "EngineDisplayChanges.h"

#include "PlatformDispatch.h"
#include "tsviewServerApi.h"

EngineDisplayChanges::EngineDisplayChanges()
    : m_Token(platform::DisplayReconfigurationObserverAdd(
          // A stopped engine ignores the call, so one still queued at the end is harmless.
          [] { platform::Dispatcher().PostMain([] { tsviewServerOnDisplayChanged(); }); })) {}

EngineDisplayChanges::~EngineDisplayChanges() { platform::DisplayReconfigurationObserverRemove(m_Token); }
