#pragma once
// The display server on the desktop's X server: virtual displays are RandR
// monitors kept by the registry, streams capture their rectangle of the root.
#include "PlatformDisplayServer.h"
#include "X11DisplayRegistry.h"

namespace platform {

class X11DisplayServer : public IDisplayServer {
 public:
  uint32_t VirtualDisplayCreate(const VirtualDisplayDescriptor& descriptor) override;
  bool VirtualDisplayApplySettings(uint32_t displayId, const VirtualDisplaySettings& settings) override;
  void VirtualDisplayRemove(uint32_t displayId) override;
  void ShareableContentGet(ShareableContentCompletion completion) override;
  std::shared_ptr<ICaptureStream> CaptureStreamCreate(const DisplayInfo& display,
                                                      const CaptureStreamConfiguration& configuration,
                                                      std::weak_ptr<IStreamDelegate> delegate) override;
  // The online displays (active ones first, the main display first of all).
  std::vector<DisplayInfo> Displays() { return m_Registry.Displays(); }

 private:
  X11DisplayRegistry m_Registry;
};

}  // namespace platform
