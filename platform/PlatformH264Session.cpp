/*
 * Selects the session factory through an atomic pointer, where null means x264; the release store
 * publishes an installed factory to acquiring readers.
 */
#include "PlatformH264Session.h"

#include <atomic>

#include "PlatformH264SessionX264.h"

namespace platform {

namespace {
std::atomic<IH264SessionFactory*> g_Factory{nullptr};
}

IH264SessionFactory& H264SessionFactory() {
  IH264SessionFactory* factory = g_Factory.load(std::memory_order_acquire);
  return factory ? *factory : X264SessionFactory();
}

void H264SessionFactorySet(IH264SessionFactory* factory) { g_Factory.store(factory, std::memory_order_release); }

}  // namespace platform
