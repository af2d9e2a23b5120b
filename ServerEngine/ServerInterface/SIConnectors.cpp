/*
 * Keeps the process-wide connectors pointer in an atomic, without owning the object.
 */
#include <atomic>

#include "ISIConnectors.h"

namespace {
std::atomic<ISIConnectors*> g_pConnectors{nullptr};
}

ISIConnectors* SIConnectorsGet() { return g_pConnectors.load(); }

void SIConnectorsSet(ISIConnectors* connectors) { g_pConnectors.store(connectors); }
