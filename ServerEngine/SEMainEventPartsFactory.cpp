/*
 * Keeps the registered parts factory in an atomic pointer, null until one is set.
 */
#include <atomic>

#include "ISEMainEventParts.h"

namespace {
std::atomic<ISEMainEventPartsFactory*> g_pFactory{nullptr};
}

ISEMainEventPartsFactory* SEMainEventPartsFactoryGet() { return g_pFactory.load(); }

void SEMainEventPartsFactorySet(ISEMainEventPartsFactory* factory) { g_pFactory.store(factory); }
