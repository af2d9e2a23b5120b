#pragma once
// The engine's connection callbacks: they run on the engine's main event
// thread, copy their texts, print and move every other step to the main queue.
#include <cstdint>

namespace console {

extern "C" void OnEvtClientConnectedCallback(const char* id, const char* description);
extern "C" void OnEvtClientDisconnectedCallback(const char* id, const char* description, int32_t reason);

}  // namespace console
