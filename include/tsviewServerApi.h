#pragma once
// The C entry functions through which the console drives the engine, and the
// console callbacks the engine calls. Callbacks run on the engine's main event
// thread; their strings are UTF-8 and valid only during the call.
#include <cstdint>

extern "C" {

typedef void (*OnEvtClientConnectedCallback)(const char* id, const char* description);
typedef void (*OnEvtClientDisconnectedCallback)(const char* id, const char* description, int32_t reason);
typedef void (*OnEvtClientDisplayRotationCallback)(void);
typedef void (*OnEvtClientGuiBubbleCallback)(int32_t code);

void tsviewServerEventCallbacksSet(void* context, uint64_t reserved1, OnEvtClientConnectedCallback connected,
                                   OnEvtClientDisconnectedCallback disconnected,
                                   OnEvtClientDisplayRotationCallback rotation, OnEvtClientGuiBubbleCallback bubble,
                                   uint64_t reserved2);
// 1 when the engine runs, 0 on failure.
int32_t tsviewServerStart(void);
void tsviewServerStop(void);
void tsviewServerOnDisplayChanged(void);
void tsviewServerOnPowerDisplaySuspended(void);
void tsviewServerOnPowerDisplayResumed(void);
void tsviewServerOnPowerSystemSuspend(void);
void tsviewServerOnPowerSystemResumed(void);

}  // extern "C"
