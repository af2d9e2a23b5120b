/*
 * Passes virtual display calls straight to the registry and answers content queries and stream
 * requests from the registry's display list, which is read anew for each of them.
 */
#include "X11DisplayServer.h"

#include "PlatformDispatch.h"
#include "X11CaptureStream.h"

namespace platform {

uint32_t X11DisplayServer::VirtualDisplayCreate(const VirtualDisplayDescriptor& descriptor) {
  return m_Registry.Create(descriptor);
}

bool X11DisplayServer::VirtualDisplayApplySettings(uint32_t displayId, const VirtualDisplaySettings& settings) {
  return m_Registry.ApplySettings(displayId, settings);
}

void X11DisplayServer::VirtualDisplayRemove(uint32_t displayId) { m_Registry.Remove(displayId); }

void X11DisplayServer::ShareableContentGet(ShareableContentCompletion completion) {
  // The completion runs later, on the dispatcher's queue, and reads the display list there; the
  // task holds a plain pointer to this server, which must still exist then.
  Dispatcher().PostGlobalHigh(
      [this, completion = std::move(completion)] { completion(ActiveOnly(m_Registry.Displays()), std::nullopt); });
}

std::shared_ptr<ICaptureStream> X11DisplayServer::CaptureStreamCreate(const DisplayInfo& display,
                                                                      const CaptureStreamConfiguration& configuration,
                                                                      std::weak_ptr<IStreamDelegate> delegate) {
  if (configuration.width == 0 || configuration.height == 0) return nullptr;
  // Only the id of the caller's display is used: the bounds come from the current list, so a
  // display that moved since is captured where it is now, and one that is gone gives null.
  for (const DisplayInfo& current : m_Registry.Displays()) {
    if (current.id == display.id)
      return std::make_shared<X11CaptureStream>(m_Registry.ServerName(), current.bounds, configuration,
                                                std::move(delegate));
  }
  return nullptr;
}

}  // namespace platform
