/*
 * Builds the main loop's parts as members of one object and hands them out as interface
 * references, which are valid only while that object lives. Each Create call makes a fresh set
 * owned by the caller, while the factory itself exists once per process and supplies the same
 * frame processor creator to every set.
 */
#include "SEMainEventPartsEngine.h"

#include "SEComSvcManager.h"
#include "SEDeviceApiController.h"
#include "SEDeviceApiLifetimeBinding.h"
#include "SEInputKeyboardMapping.h"
#include "SEListCommServicesDisplay.h"
#include "SEThreadFrameProcessorDisplay.h"

namespace {

// Built in this order and destroyed in reverse: the manager and the
// lifetimes refer to the controller and the display list.
class SEMainEventPartsEngine : public ISEMainEventParts {
 public:
  SEMainEventPartsEngine(IkorvidApi* api, IkorvidApi2* api2, const SEThreadFrameProcessorDisplayCreator& creator)
      : m_Controller(api, api2, creator),
        m_Lifetimes(m_Controller, m_DisplayList),
        m_Manager(m_DisplayList, m_Controller) {}

  ISEDeviceApiController& DeviceApiControllerGet() override { return m_Controller; }
  ISEDeviceApiLifetime& DeviceApiLifetimeGet() override { return m_Lifetimes; }
  ISEListCommServicesDisplay& DisplayListGet() override { return m_DisplayList; }
  ISEComSvcManager& ComSvcManagerGet() override { return m_Manager; }
  ISEInputKeyboardMapping& InputKeyboardMappingGet() override { return m_KeyboardMapping; }

 private:
  // Members are constructed in the order declared here, whatever the initializer list says. Moving
  // the controller or the display list below the lifetimes or the manager would hand those two
  // references to objects not yet constructed.
  SEDeviceApiController m_Controller;
  SEListCommServicesDisplay m_DisplayList;
  SEDeviceApiLifetimeBinding m_Lifetimes;
  SEComSvcManager m_Manager;
  SEInputKeyboardMapping m_KeyboardMapping;
};

}  // namespace

std::unique_ptr<ISEMainEventParts> SEMainEventPartsFactoryEngine::Create(IkorvidApi* api, IkorvidApi2* api2) {
  return std::make_unique<SEMainEventPartsEngine>(api, api2, m_FrameProcessorCreator);
}

SEMainEventPartsFactoryEngine& SEMainEventPartsFactoryEngineGet() {
  // Built on the first call and, as a local static, initialised just once even if several threads
  // call together.
  static SEMainEventPartsFactoryEngine factory(
      [](const std::wstring& monitorName, SEListCommServicesDesktop* displayList) {
        return std::make_unique<SEThreadFrameProcessorDisplay>(monitorName, displayList);
      });
  return factory;
}
