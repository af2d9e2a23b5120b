/*
 * Moves connections between lists as they progress: a started core waits among the unidentified
 * ones until its identified service arrives, which then goes into the display or the speaker list.
 * An insert first unlists the core, then deals with earlier connections of the same device, and
 * then hands the service to the list. A removal unlists first and disconnects afterwards, while a
 * shared pointer keeps the service alive. The DisconnectAll methods end connections but leave them
 * listed; the RemoveAll methods empty the lists.
 */
#include "SEComSvcManager.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "ISEDeviceApiController.h"
#include "ItsviewLibServerEvents.h"
#include "SEClientInfo.h"
#include "SEComSvcListIteratorFind.h"
#include "SEUtil.h"

namespace {

// At most the field's length; the rest of the field stays zero.
void TextCopy(wchar_t (&field)[SEClientInfo::kTextLength], const std::wstring& text) {
  // The count is in characters, not bytes. No terminator is written, so the field must be zeroed
  // beforehand: a text of 5 characters fills elements 0 to 4 and relies on element 5 being zero.
  std::wmemcpy(field, text.c_str(), std::min(text.size(), SEClientInfo::kTextLength));
}

// The listed services of the device, oldest or newest in no order.
template <class S, class V>
std::vector<S*> CommonFind(SEListCommServices<S, V>& list, const std::wstring& deviceIdentification) {
  // Only collects. Callers disconnect after the walk has ended, because Disconnect waits for
  // threads and should not do so inside it.
  SEComSvcListIteratorCommonFind<S, V> find(deviceIdentification);
  list.Iterate(find, false);
  return find.ResultsGet();
}

// Unlists the service and disconnects it, waiting for its threads; the result
// holds it until the caller lets go (null when it was not listed).
template <class S, class V>
std::shared_ptr<S> RemoveDisconnected(SEListCommServices<S, V>& list, S* service, V* value) {
  // Removal comes first, so a second call for the same service gets null and does not disconnect
  // again. The shared pointer keeps the service alive through Disconnect although the list has let
  // go of it.
  std::shared_ptr<S> removed = list.Remove(service, value);
  if (removed) removed->CommonGet()->Disconnect(false);
  return removed;
}

// The services stay listed; each connection's close report removes its own.
template <class S, class V>
void DisconnectAll(SEListCommServices<S, V>& list) {
  for (uint32_t index = 0;; ++index) {
    // Counting up relies on entries staying in place: if entry 0 left the list here, entry 1 would
    // move to index 0 and be skipped. A null marks the end.
    S* service = list.Enumerate(index, nullptr);
    if (!service) break;
    service->CommonGet()->Disconnect(false);
  }
}

}  // namespace

SEComSvcManager::SEComSvcManager(SEListCommServicesDesktop& displayList, ISEDeviceApiController& controller)
    : m_DisplayList(displayList), m_Controller(controller) {}

bool SEComSvcManager::UnidentifiedInsert(ItsviewServerCommServiceUnidentified* core) {
  // Started before it is listed, so a core that cannot start never appears in the list. The core
  // is deleted in that case, and the caller must not touch it after false.
  if (!core->OperationStart()) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcManager::UnidentifiedInsert failed! pCommunicationService->OperationStart\n");
    delete core;
    return false;
  }
  m_ListUnidentified.Insert(core, 0);
  return true;
}

void SEComSvcManager::UnidentifiedRemove(ItsviewServerCommServiceUnidentified* core) {
  // A core that is not listed is neither stopped nor deleted here: UnidentifiedUnlist_ may already
  // have taken it out for its identified service.
  if (!m_ListUnidentified.Remove(core, nullptr)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEComSvcManager::UnidentifiedRemove failed! Not found\n");
    return;
  }
  core->OperationStop(false);
  // A core whose identified service was handed over belongs to that service,
  // which releases it when it is deleted. Its threads have ended, so that can
  // no longer change.
  if (core->IsIdentified()) {
    SEUtilDebugTrace(SE_TRACE_DETAIL, L"SEComSvcManager::UnidentifiedRemove identified core left to its service\n");
    return;
  }
  delete core;
}

void SEComSvcManager::UnidentifiedRemoveAll() {
  // Always takes entry 0, since each removal unlists it and the next one moves up; the loop ends
  // when the list is empty.
  while (ItsviewServerCommServiceUnidentified* core = m_ListUnidentified.Enumerate(0, nullptr))
    UnidentifiedRemove(core);
}

ItsviewServerCommServiceUnidentified* SEComSvcManager::UnidentifiedGet_(const std::wstring& deviceIdentification,
                                                                        const std::wstring& deviceName) {
  SEComSvcListIteratorUnidentifiedGet get(deviceIdentification, deviceName);
  m_ListUnidentified.Iterate(get, false);
  return get.ResultGet();
}

bool SEComSvcManager::UnidentifiedFind(const std::wstring& deviceIdentification, const std::wstring& deviceName) {
  return UnidentifiedGet_(deviceIdentification, deviceName) != nullptr;
}

bool SEComSvcManager::DisplayInsert(ItsviewServerCommServiceDesktop* service, bool videoWallSwitch,
                                    std::wstring& monitorName, int32_t* bubble) {
  *bubble = 0;
  ItsviewServerCommServiceIdentifiedCommon* common = service->CommonGet();
  const std::wstring identification = common->DeviceIdentificationGet();
  // Done before the duplicate check, so the core leaves the unidentified list even when the new
  // connection is refused below.
  UnidentifiedUnlist_(common);

  const bool keepFirst = DisplayKeepExistingGet();
  // With keepFirst the search only reports, and a second connection of the device is refused.
  // Without it the earlier connections are disconnected and the new one is listed, next to the old
  // ones until their close reports remove them.
  const bool found = ExistingFind_(identification, !keepFirst);
  if (keepFirst && found) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcManager::DisplayInsert Communication service already exists - disconnecting new "
                     L"instance\n");
    *bubble = SE_GUI_BUBBLE_DISPLAY_EXISTS;
    // The list has not taken the service, so it stays with the caller, and monitorName is not set.
    return false;
  }
  SEDisplayMonitorSection section;
  // The section is filled before the insert, so a walk of the list never meets this connection
  // with an empty one.
  section.SectionInit(service, videoWallSwitch);
  m_DisplayList.InsertOwned(service, section);
  // Served from here on: a flood of identifications waiting in the main
  // loop's queue keeps counting against the admission limits.
  common->AdmissionPlaceRelease();
  monitorName = section.NameGet();
  return true;
}

void SEComSvcManager::UnidentifiedUnlist_(ItsviewServerCommServiceIdentifiedCommon* common) {
  // Only unlisted, neither stopped nor deleted, because the core goes on working for its
  // identified service. If no core has this identity, nothing happens.
  if (ItsviewServerCommServiceUnidentified* core =
          UnidentifiedGet_(common->DeviceIdentificationGet(), common->DeviceNameGet()))
    m_ListUnidentified.Remove(core, nullptr);
}

bool SEComSvcManager::ExistingFind_(const std::wstring& deviceIdentification, bool disconnectPrevious) {
  const std::vector<ItsviewServerCommServiceDesktop*> existing = CommonFind(m_DisplayList, deviceIdentification);
  if (!disconnectPrevious) return !existing.empty();
  // Every one: the first found may have ended already while a newer one, not
  // stopped, would keep its threads and socket until it ends by itself.
  for (ItsviewServerCommServiceDesktop* service : existing) {
    ItsviewServerCommServiceIdentifiedCommon* common = service->CommonGet();
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcManager::ExistingFind_ Display instance already exists - disconnecting previous "
                     L"instance %s %s\n",
                     SEUtilWideToUtf8(common->DeviceIdentificationGet().c_str()).c_str(),
                     SEUtilWideToUtf8(common->DeviceNameGet().c_str()).c_str());
    common->Disconnect(false);
  }
  return !existing.empty();
}

bool SEComSvcManager::DisplayRemove(ItsviewServerCommServiceDesktop* service, std::wstring& monitorName) {
  SEDisplayMonitorSection section;
  // Deleted here, or by a frame thread that still holds it for a flow-control
  // wait (which the disconnect has ended).
  if (!RemoveDisconnected(m_DisplayList, service, &section)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEComSvcManager::DisplayRemove failed! Not found\n");
    return false;
  }
  // Read from the copy filled by the removal, as the service itself may be deleted by now.
  monitorName = section.NameGet();
  return true;
}

void SEComSvcManager::DisplayDisconnectAll() { DisconnectAll(m_DisplayList); }

void SEComSvcManager::DisplayRemoveAll() {
  std::wstring monitorName;
  while (ItsviewServerCommServiceDesktop* service = m_DisplayList.Enumerate(0, nullptr))
    DisplayRemove(service, monitorName);
}

void SEComSvcManager::AudioSpeakerInsert(ItsviewServerCommServiceSpeaker* speaker) {
  ItsviewServerCommServiceIdentifiedCommon* common = speaker->CommonGet();
  UnidentifiedUnlist_(common);
  // Speakers have no keep-first choice: the newest connection replaces the earlier ones. The
  // overload with one argument searches the speaker list, the one with two the display list.
  ExistingFind_(common->DeviceIdentificationGet());
  m_ListSpeakers.InsertOwned(speaker, 0);
}

void SEComSvcManager::ExistingFind_(const std::wstring& deviceIdentification) {
  for (ItsviewServerCommServiceSpeaker* existing : CommonFind(m_ListSpeakers, deviceIdentification)) {
    SEUtilDebugTrace(SE_TRACE_FAILURE,
                     L"SEComSvcManager::ExistingFind_ Existing audio speaker instance found...disconnecting\n");
    existing->CommonGet()->Disconnect(false);
  }
}

bool SEComSvcManager::AudioSpeakerRemove(ItsviewServerCommServiceSpeaker* speaker) {
  // The cast gives the template a typed pointer; from a bare nullptr it could not deduce V.
  if (!RemoveDisconnected(m_ListSpeakers, speaker, static_cast<int32_t*>(nullptr))) {
    SEUtilDebugTrace(SE_TRACE_FAILURE, L"SEComSvcManager::AudioSpeakerRemove failed! Not found\n");
    return false;
  }
  return true;
}

void SEComSvcManager::AudioSpeakerRemoveAll() {
  while (ItsviewServerCommServiceSpeaker* speaker = m_ListSpeakers.Enumerate(0, nullptr)) AudioSpeakerRemove(speaker);
}

void SEComSvcManager::AudioSpeakerDisconnectAll() { DisconnectAll(m_ListSpeakers); }

std::shared_ptr<const SEClientInfo> SEComSvcManager::ClientInfoListGet(uint32_t& count) {
  // Set first, so that the null return for an empty list also reports 0.
  count = 0;
  std::vector<SEClientInfo> records;
  SEDisplayMonitorSection section;
  for (uint32_t index = 0;; ++index) {
    ItsviewServerCommServiceDesktop* service = m_DisplayList.Enumerate(index, &section);
    if (!service) break;
    ItsviewServerCommServiceIdentifiedCommon* common = service->CommonGet();
    // Zeroed for each client, which TextCopy needs for its terminators and which leaves Unused at
    // 0.
    SEClientInfo record{};
    uint64_t reserved = 0;
    int32_t connectorIndex = 0;
    // A client whose monitor the controller does not know is left out while the index moves on, so
    // there can be fewer records than connections.
    if (!m_Controller.DisplayMonitorInfoGet(section.NameGet(), &reserved, nullptr, &connectorIndex, nullptr)) continue;
    TextCopy(record.DeviceIdentification, common->DeviceIdentificationGet());
    TextCopy(record.ClientKind, ClientKindText(common));
    TextCopy(record.DeviceName, common->DeviceNameGet());
    int16_t word1 = 0;
    uint16_t word2 = 0;
    common->IdentificationWordsGet(word1, word2);
    record.IdentificationWord = word1;
    TextCopy(record.SectionName, section.NameGet());
    record.ConnectorIndex = connectorIndex;
    record.Reserved = reserved;
    records.push_back(record);
  }
  if (records.empty()) return nullptr;
  // The array needs its own deleter, as a shared pointer to a single element type would call
  // delete instead of delete[]. The records stay valid for as long as the caller holds the
  // pointer, whatever happens to the connections.
  std::shared_ptr<SEClientInfo> list(new SEClientInfo[records.size()], std::default_delete<SEClientInfo[]>());
  std::copy(records.begin(), records.end(), list.get());
  count = static_cast<uint32_t>(records.size());
  return list;
}

std::wstring SEComSvcManager::ClientKindText(ItsviewServerCommServiceIdentifiedCommon* common) {
  int32_t connectionType = 0;
  int32_t osType = 0;
  common->ConnectionInfoGet(connectionType, osType);
  // The system type counts only for connection type 0: types 0 and 3 give Android, while 1 and 3
  // give HTML5. An unlisted system reads "unknown", an unlisted connection type gives an empty
  // text.
  switch (connectionType) {
    case 0:
      switch (osType) {
        case 1:
          return L"Windows";
        case 2:
          return L"Windows (UWP)";
        case 3:
          return L"Android";
        case 4:
          return L"iOS";
        default:
          return L"unknown";
      }
    case 1:
      return L"HTML5";
    case 2:
    case 3:
      return L"USB";
    default:
      return std::wstring();
  }
}
