#include <atomic>

#include "ISIKeyEventPoster.h"

namespace {
std::atomic<ISIKeyEventPoster*> g_pPoster{nullptr};
}

ISIKeyEventPoster* SIKeyEventPosterGet() { return g_pPoster.load(); }

void SIKeyEventPosterSet(ISIKeyEventPoster* poster) { g_pPoster.store(poster); }
