#pragma once
// The objects the main event loop owns for one run: device controller, device
// lifetimes, display list, service manager and keyboard mapping, built in that
// order and destroyed in reverse.
#include <memory>

#include "ISEComSvcManager.h"
#include "ISEDeviceApiController.h"
#include "ISEDeviceApiLifetime.h"
#include "ISEInputKeyboardMapping.h"
#include "ISEListCommServicesDisplay.h"

class IkorvidApi;
class IkorvidApi2;

class ISEMainEventParts {
 public:
  virtual ~ISEMainEventParts() = default;
  virtual ISEDeviceApiController& DeviceApiControllerGet() = 0;
  virtual ISEDeviceApiLifetime& DeviceApiLifetimeGet() = 0;
  virtual ISEListCommServicesDisplay& DisplayListGet() = 0;
  virtual ISEComSvcManager& ComSvcManagerGet() = 0;
  virtual ISEInputKeyboardMapping& InputKeyboardMappingGet() = 0;
};

class ISEMainEventPartsFactory {
 public:
  virtual ~ISEMainEventPartsFactory() = default;
  // Never null; called on the main event thread at the start of each run.
  virtual std::unique_ptr<ISEMainEventParts> Create(IkorvidApi* api, IkorvidApi2* api2) = 0;
};

// The process-wide factory the main loop builds its parts with; null until the
// device layer provides one.
ISEMainEventPartsFactory* SEMainEventPartsFactoryGet();
void SEMainEventPartsFactorySet(ISEMainEventPartsFactory* factory);
