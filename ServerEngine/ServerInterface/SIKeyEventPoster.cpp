/*
 * Hands out the installed key poster, or the platform's own, built on first use, when none is
 * installed.
 */
#include <atomic>

#include "ISIKeyEventPoster.h"
#include "SIKeyEventPosterPlatform.h"

namespace {
std::atomic<ISIKeyEventPoster*> g_pPoster{nullptr};
}

ISIKeyEventPoster* SIKeyEventPosterGet() {
  static SIKeyEventPosterPlatform platformPoster;
  ISIKeyEventPoster* poster = g_pPoster.load();
  return poster ? poster : &platformPoster;
}

void SIKeyEventPosterSet(ISIKeyEventPoster* poster) { g_pPoster.store(poster); }
