#pragma once
// The main loop's real parts over the two driver-kit objects: device
// controller, device lifetimes, display list, service manager and keyboard
// mapping.
#include <memory>

#include "ISEMainEventParts.h"
#include "ISEThreadFrameProcessorDisplay.h"

class SEMainEventPartsFactoryEngine : public ISEMainEventPartsFactory {
 public:
  // Monitors get their frame processors from the creator; without one they
  // show but stream nothing.
  explicit SEMainEventPartsFactoryEngine(SEThreadFrameProcessorDisplayCreator frameProcessorCreator = nullptr)
      : m_FrameProcessorCreator(std::move(frameProcessorCreator)) {}
  std::unique_ptr<ISEMainEventParts> Create(IkorvidApi* api, IkorvidApi2* api2) override;

 private:
  const SEThreadFrameProcessorDisplayCreator m_FrameProcessorCreator;
};

// The process-wide engine factory the entry functions register.
SEMainEventPartsFactoryEngine& SEMainEventPartsFactoryEngineGet();
