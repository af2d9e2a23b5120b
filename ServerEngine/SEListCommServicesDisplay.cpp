/*
 * Answers look-ups over the display connections by passing a finder object through the base list's
 * Iterate and then reading what the finder gathered. A find's outcome is copied into a separate
 * result object that the caller owns, because the finder itself lives on the stack only for the
 * call.
 */
#include "SEListCommServicesDisplay.h"

#include "SEComSvcListIteratorFind.h"

namespace {

// The outcome of one find, kept after the walk.
class DisplayFindResult : public ISEComSvcListDisplayFindResult {
 public:
  explicit DisplayFindResult(const SEComSvcListIteratorDisplayFind& find) {
    m_Found = find.ResultGet(&m_pService);
    find.ResultSettingsGet(m_Settings);
    find.ResultSectionNameGet(m_SectionName);
  }
  bool ResultGet(ItsviewServerCommServiceDesktop** service) override {
    // Written only on a hit, so after a miss the caller's pointer keeps its former value.
    if (m_Found && service) *service = m_pService;
    return m_Found;
  }
  bool ResultSectionNameGet(std::wstring& name) override {
    // Unlike the service pointer, the name is copied out on a miss too, so the return value
    // decides whether it means anything.
    name = m_SectionName;
    return m_Found;
  }
  const SEDisplayMonitorSectionSettings* ResultSettingsGet() override { return &m_Settings; }

 private:
  bool m_Found = false;
  ItsviewServerCommServiceDesktop* m_pService = nullptr;
  SEDisplayMonitorSectionSettings m_Settings;
  std::wstring m_SectionName;
};

}  // namespace

std::unique_ptr<ISEComSvcListDisplayFindResult> SEListCommServicesDisplay::DisplayFind(const std::wstring& text,
                                                                                       bool byIdentification) {
  SEComSvcListIteratorDisplayFind find(text, byIdentification);
  Iterate(find, false);
  return std::make_unique<DisplayFindResult>(find);
}

ItsviewServerCommServiceDesktop* SEListCommServicesDisplay::Enumerate(uint32_t index, std::wstring* sectionName) {
  SEDisplayMonitorSection section;
  ItsviewServerCommServiceDesktop* service = SEListCommServices::Enumerate(index, &section);
  // Without a service at the index the caller's string stays untouched.
  if (service && sectionName) *sectionName = section.NameGet();
  return service;
}

bool SEListCommServicesDisplay::DisplayMonitorShown(const std::wstring& monitorName) {
  SEComSvcListIteratorDisplayEnumerate enumerate(monitorName);
  Iterate(enumerate, false);
  return enumerate.ResultGet();
}
