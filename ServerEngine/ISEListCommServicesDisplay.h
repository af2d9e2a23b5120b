#pragma once
// The display list (identified display services with their sections) as the
// main loop reads it.
#include <cstdint>
#include <memory>
#include <string>

class ItsviewServerCommServiceDesktop;
struct SEDisplayMonitorSectionSettings;

// What a display find yields; when nothing was found the settings are the
// empty record and the name is empty.
class ISEComSvcListDisplayFindResult {
 public:
  virtual ~ISEComSvcListDisplayFindResult() = default;
  virtual bool ResultGet(ItsviewServerCommServiceDesktop** service) = 0;
  virtual bool ResultSectionNameGet(std::wstring& name) = 0;
  virtual const SEDisplayMonitorSectionSettings* ResultSettingsGet() = 0;
};

class ISEListCommServicesDisplay {
 public:
  virtual ~ISEListCommServicesDisplay() = default;
  // By the service's device identification, or by its section's monitor name.
  virtual std::unique_ptr<ISEComSvcListDisplayFindResult> DisplayFind(const std::wstring& text,
                                                                      bool byIdentification) = 0;
  // The service at index in list order, or null; sectionName gets its section's name.
  virtual ItsviewServerCommServiceDesktop* Enumerate(uint32_t index, std::wstring* sectionName) = 0;
};
