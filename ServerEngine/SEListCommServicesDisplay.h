#pragma once
// The main loop's display list: identified display connections with their
// sections, answering the loop's look-ups and the device lifetimes' questions.
#include <memory>
#include <string>

#include "ISEDeviceLifetimeTargets.h"
#include "ISEListCommServicesDisplay.h"
#include "ItsviewServerCommService.h"
#include "SEDisplayMonitorSection.h"
#include "SEListCommServices.h"

class SEListCommServicesDisplay : public SEListCommServices<ItsviewServerCommServiceDesktop, SEDisplayMonitorSection>,
                                  public ISEListCommServicesDisplay,
                                  public ISEDeviceLifetimeDisplays {
 public:
  using SEListCommServices::Enumerate;

  // ISEListCommServicesDisplay
  std::unique_ptr<ISEComSvcListDisplayFindResult> DisplayFind(const std::wstring& text,
                                                              bool byIdentification) override;
  ItsviewServerCommServiceDesktop* Enumerate(uint32_t index, std::wstring* sectionName) override;
  // ISEDeviceLifetimeDisplays
  uint32_t CountItemsGet() override { return SEListCommServices::CountItemsGet(); }
  bool DisplayMonitorShown(const std::wstring& monitorName) override;
};
