/*
 * Turns the calls made on the fakes into text lines such as TouchPlug(name), appended to the
 * test's shared CallLog, so a test can check what was called and in what order. FakeLoopWorld
 * answers yes-or-no operations from its table of results and owns the services and cores it has
 * accepted; deleting one adds a further line from its destructor. FakeServerEvents logs its
 * callbacks the same way. Some calls on both can stop at a FakeGate, which lets a test act while
 * the calling thread stands still. The log must therefore outlive the fakes, and the world must
 * outlive the loop parts that refer to it.
 */
#include "EngineFakes.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "SEInputDataRecords.h"
#include "SEInputDataTouch.h"
#include "SEUtil.h"
#include "ThreadBlocked.h"

namespace {

// The comma depends on the text so far being non-empty, so empty parts at the front leave no trace
// while later ones do: {"", "a"} gives "a", but {"a", "", "b"} gives "a,,b".
std::string Join(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ",";
    text += part;
  }
  return text;
}

// Tests compare these lines literally, so the format has no spaces: Call("Count", {"1", "0", "2"})
// gives "Count(1,0,2)".
std::string Call(const std::string& name, std::initializer_list<std::string> parts) {
  return name + "(" + Join(parts) + ")";
}

// Widening to int64_t makes a bool print as 0 or 1 and a uint8_t as a number instead of a
// character.
std::string Str(int64_t value) { return std::to_string(value); }

// %g keeps six significant digits and drops trailing zeros, so 1.0f is logged as "1" and 0.25f as
// "0.25"; expected lines must be written that way.
std::string Flt(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// Colons keep the rectangle a single field inside the comma-separated line, for example
// 0:0:1920:1080.
std::string RectText(const _RECT& rect) {
  return Str(rect.left) + ":" + Str(rect.top) + ":" + Str(rect.right) + ":" + Str(rect.bottom);
}

// The outcome of a DisplayFind. A null service stands for "not found"; the getters then return
// false but still write their outputs. The service is borrowed, so the result must not be used
// after the display was removed.
class FakeFindResult : public ISEComSvcListDisplayFindResult {
 public:
  FakeFindResult(ItsviewServerCommServiceDesktop* service, std::wstring name)
      : m_pService(service), m_Name(std::move(name)) {}
  bool ResultGet(ItsviewServerCommServiceDesktop** service) override {
    *service = m_pService;
    return m_pService != nullptr;
  }
  bool ResultSectionNameGet(std::wstring& name) override {
    name = m_Name;
    return m_pService != nullptr;
  }
  // The fakes never look into section settings; the service address marks them.
  const SEDisplayMonitorSectionSettings* ResultSettingsGet() override {
    return reinterpret_cast<const SEDisplayMonitorSectionSettings*>(m_pService);
  }

 private:
  ItsviewServerCommServiceDesktop* m_pService;
  std::wstring m_Name;
};

}  // namespace

std::string Narrow(const std::wstring& text) { return SEUtilWideToUtf8(text.c_str()); }

// The lock is needed because the loop's thread adds lines while the test's thread reads them; the
// order of the lines is the order in which the callers got the lock.
void CallLog::Add(const std::string& line) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_Lines.push_back(line);
}

// Hands out a copy made under the lock, so the caller can walk through it while other threads go
// on adding lines.
std::vector<std::string> CallLog::Lines() {
  std::lock_guard<std::mutex> guard(m_Mutex);
  return m_Lines;
}

// Works on the copy from Lines and takes no lock itself; holding m_Mutex here would deadlock, as
// Lines locks the same non-recursive mutex. The prefix "Count(" finds the Count lines whatever
// their arguments.
std::vector<std::string> CallLog::Matching(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : Lines())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

bool CallLog::Has(const std::string& line) {
  // One named copy, since begin and end must come from the same vector; two calls of Lines would
  // give two.
  std::vector<std::string> lines = Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_Lines.clear();
}

// Only records the request. The service stays in the world's lists until one of the remove calls
// deletes it.
void FakeCommon::Disconnect(bool noWait) { m_Log.Add(Call("Disconnect", {Narrow(m_Id), Str(noWait)})); }

// Runs before m_Common is destroyed, so the id can still be read here. The line shows a test when
// the service was really deleted.
FakeDesktop::~FakeDesktop() { m_Common.m_Log.Add(Call("~Desktop", {Narrow(m_Common.m_Id)})); }

FakeSpeaker::~FakeSpeaker() { m_Common.m_Log.Add(Call("~Speaker", {Narrow(m_Common.m_Id)})); }

FakeUnidentified::~FakeUnidentified() { m_Log.Add(Call("~Unidentified", {Narrow(m_Id)})); }

void FakeUnidentified::OperationStop(bool) { m_Log.Add(Call("OperationStop", {Narrow(m_Id)})); }

void FakeGate::Pass() {
  if (!m_Armed) return;
  // Disarmed before the arrival is signalled, so a test woken by WaitArrived can arm the next
  // round without this line undoing it. Further calls pass straight through until then.
  m_Armed = false;
  m_Arrived.Set();
  // There is no time limit: a test that arms the gate has to call Open, or the calling thread
  // stays here. An Open that came after Arm but before this call also lets it through.
  m_Opened.Wait(PLS_INFINITE);
}

// Frees what was never removed. A service listed twice would be deleted twice, so each pointer may
// be handed over only once.
FakeLoopWorld::~FakeLoopWorld() {
  for (auto& [desktop, name] : m_Displays) delete desktop;
  for (ItsviewServerCommServiceSpeaker* speaker : m_Speakers) delete speaker;
  for (FakeUnidentified* core : m_Unidentified) delete core;
}

// An operation without an entry succeeds, so a test names just the failures, as in
// m_Results["TouchPlug"] = false. It uses find because operator[] would insert a false entry for
// each unknown name.
bool FakeLoopWorld::Result(const std::string& operation) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  auto found = m_Results.find(operation);
  return found == m_Results.end() || found->second;
}

// Puts the display in the list without a log line and without asking m_Results. The world owns it
// from here on.
void FakeLoopWorld::DisplayAdd(ItsviewServerCommServiceDesktop* desktop, const std::wstring& sectionName) {
  m_Displays.emplace_back(desktop, sectionName);
}

// Logged before the result is looked up, so a refused call shows in the log as well. The other
// operations that can be made to fail keep this order.
bool FakeLoopWorld::TouchPlug(const std::wstring& monitorName) {
  m_Log.Add(Call("TouchPlug", {Narrow(monitorName)}));
  return Result("TouchPlug");
}

bool FakeLoopWorld::PenPlug(const std::wstring& monitorName) {
  m_Log.Add(Call("PenPlug", {Narrow(monitorName)}));
  return Result("PenPlug");
}

void FakeLoopWorld::TouchUnplug(const std::wstring& monitorName) {
  m_Log.Add(Call("TouchUnplug", {Narrow(monitorName)}));
}

void FakeLoopWorld::PenUnplug(const std::wstring& monitorName) { m_Log.Add(Call("PenUnplug", {Narrow(monitorName)})); }

// A made-to-fail call leaves the outputs untouched. Each output pointer may be null when the
// caller does not want that value.
bool FakeLoopWorld::DisplayMonitorInfoGet(const std::wstring& monitorName, uint64_t* reserved, int32_t* serial,
                                          int32_t* connectorIndex, bool* visible) {
  m_Log.Add(Call("DisplayMonitorInfoGet", {Narrow(monitorName)}));
  if (!Result("DisplayMonitorInfoGet")) return false;
  if (reserved) *reserved = 0;
  if (serial) *serial = m_MonitorSerial;
  // Derived from the serial so that the two change together: the default 259 gives index 3, and a
  // test that sets 257 gets 1.
  if (connectorIndex) *connectorIndex = m_MonitorSerial - 256;
  if (visible) *visible = m_MonitorVisible;
  return true;
}

// Contacts become x:y:flags joined by bars, so two of them read 10:20:1|30:40:1 and still fill one
// field of the line. Without contacts that field is empty, which leaves two commas in a row after
// the count.
bool FakeLoopWorld::TouchInputSend(SEInputDataTouch* data, const std::wstring& monitorName, bool emulate,
                                   const SEDisplayMonitorSectionSettings* section) {
  std::string contacts;
  for (const SEInputContact& contact : data->ContactsGet()) {
    if (!contacts.empty()) contacts += '|';
    contacts += Str(contact.x) + ":" + Str(contact.y) + ":" + Str(contact.flags);
  }
  m_Log.Add(Call("TouchInputSend", {Narrow(monitorName), "emulate=" + Str(emulate), "count=" + Str(data->CountGet()),
                                    contacts, Str(data->TimestampGet()), Str(data->ClientWidthGet()),
                                    Str(data->ClientHeightGet()), section ? "section" : "nosection"}));
  return Result("TouchInputSend");
}

// The four state flags are run together in one field, in the order contact, eraser, barrel button,
// in range: a pen that touches and is in range, with neither of the others, logs 1001.
bool FakeLoopWorld::PenInputSend(const SEInputDataPen* pen, const std::wstring& monitorName,
                                 const SEDisplayMonitorSectionSettings* section) {
  m_Log.Add(Call("PenInputSend",
                 {Narrow(monitorName), Str(pen->m_ClientWidth), Str(pen->m_ClientHeight), Flt(pen->m_X), Flt(pen->m_Y),
                  Flt(pen->m_Tilt1), Flt(pen->m_Tilt2), Flt(pen->m_Pressure),
                  Str(pen->m_InContact) + Str(pen->m_Eraser) + Str(pen->m_BarrelButton) + Str(pen->m_InRange),
                  section ? "section" : "nosection"}));
  return Result("PenInputSend");
}

bool FakeLoopWorld::KeyboardInputSend(uint32_t code, int32_t scanCode, uint32_t flags, int32_t osType) {
  m_Log.Add(Call("KeyboardInputSend", {Str(code), Str(scanCode), Str(flags), Str(osType)}));
  return Result("KeyboardInputSend");
}

// The line is logged before the gate, so a test released by WaitArrived already finds it. The
// callback and the result lookup follow after Open, so a result changed while the call is held
// still counts.
bool FakeLoopWorld::MouseInputSend(const SEInputDataMouse* mouse) {
  m_Log.Add(Call("MouseInputSend",
                 {Str(mouse->m_Dx), Str(mouse->m_Dy), Str(mouse->m_Wheel), Str(mouse->m_Flags), Str(mouse->m_Extra)}));
  m_MouseGate.Pass();
  if (m_MouseSent) m_MouseSent();
  return Result("MouseInputSend");
}

void FakeLoopWorld::DisplayMonitorSectionAttach(const std::wstring& monitorName,
                                                const std::wstring& deviceIdentification) {
  m_Log.Add(Call("SectionAttach", {Narrow(monitorName), Narrow(deviceIdentification)}));
}

void FakeLoopWorld::DisplayMonitorSectionDetach(const std::wstring& monitorName) {
  m_Log.Add(Call("SectionDetach", {Narrow(monitorName)}));
}

// The reserved value is cast to a signed number for the log, so one above the int64_t maximum
// shows as negative.
void FakeLoopWorld::DisplayCoordinatesSet(int32_t serial, uint64_t reserved, SEDisplayCoordinates coordinates) {
  m_Log.Add(Call("DisplayCoordinatesSet",
                 {Str(serial), Str(static_cast<int64_t>(reserved)), RectText(coordinates.m_RectDesktop),
                  RectText(coordinates.m_RectImage), RectText(coordinates.m_RectTotal), Str(coordinates.m_Rotation)}));
}

void FakeLoopWorld::Close() { m_Log.Add("Close()"); }

bool FakeLoopWorld::PlugMissingDisplayAdapter(uint64_t value1, uint64_t value2, const std::wstring& adapterName,
                                              bool fullHardwareId) {
  m_Log.Add(Call("PlugMissingDisplayAdapter", {Str(static_cast<int64_t>(value1)), Str(static_cast<int64_t>(value2)),
                                               Narrow(adapterName), Str(fullHardwareId)}));
  return Result("PlugMissingDisplayAdapter");
}

// Only a failure writes the error, taken from m_Bubbles under the operation's name; operator[]
// makes it 0 when the test set none. The line tells just whether an events object was passed, not
// which one.
bool FakeLoopWorld::PlugMissingDisplayMonitor(const std::wstring& monitorName, ItsviewServerCommServiceDesktop*,
                                              SEDeviceEvents* events, int32_t* error) {
  m_Log.Add(Call("PlugMissingDisplayMonitor", {Narrow(monitorName), events ? "events" : "noevents"}));
  if (Result("PlugMissingDisplayMonitor")) return true;
  *error = m_Bubbles["PlugMissingDisplayMonitor"];
  return false;
}

// A failure reports the fixed code 4 and does not consult m_Bubbles as the monitor plug does.
bool FakeLoopWorld::PlugMissingInput(int32_t* error) {
  m_Log.Add("PlugMissingInput()");
  if (Result("PlugMissingInput")) return true;
  *error = 4;
  return false;
}

void FakeLoopWorld::ExpiryStartDisplayMonitor(const std::wstring& monitorName, uint32_t lifetime) {
  m_Log.Add(Call("ExpiryStartDisplayMonitor", {Narrow(monitorName), Str(lifetime)}));
}

void FakeLoopWorld::ExpiryStartInput(uint32_t lifetime) { m_Log.Add(Call("ExpiryStartInput", {Str(lifetime)})); }

// The line is added before the event is set, so a test that waited for the event can look for it
// at once.
void FakeLoopWorld::UnplugExpired() {
  m_Log.Add("UnplugExpired()");
  m_ExpiredUnplugged.Set();
}

// Serves each queued time once and then reports that nothing is pending: with 50 and 100 queued,
// the calls give 50, 100, then false. These calls are not logged.
bool FakeLoopWorld::ExpiryNextGet(uint32_t* milliseconds) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  if (m_ExpiryNext.empty()) return false;
  *milliseconds = m_ExpiryNext.front();
  m_ExpiryNext.erase(m_ExpiryNext.begin());
  return true;
}

void FakeLoopWorld::ExpiryRestartAll() { m_Log.Add("ExpiryRestartAll()"); }

// Searches in list order by the viewer's identification or by the section name, and the first
// match wins. The result is never null: a miss returns an object without a service. Searches leave
// no line in the log.
std::unique_ptr<ISEComSvcListDisplayFindResult> FakeLoopWorld::DisplayFind(const std::wstring& text,
                                                                           bool byIdentification) {
  for (auto& [desktop, name] : m_Displays) {
    const std::wstring& key = byIdentification ? desktop->CommonGet()->DeviceIdentificationGet() : name;
    if (SEUtilStringEqualNoCase(key.c_str(), key.size(), text.c_str(), text.size()))
      return std::make_unique<FakeFindResult>(desktop, name);
  }
  return std::make_unique<FakeFindResult>(nullptr, L"");
}

// Callers count up from 0 until they get null. Removing a display moves the later ones down by one
// index, so an enumeration must not go on across a removal.
ItsviewServerCommServiceDesktop* FakeLoopWorld::Enumerate(uint32_t index, std::wstring* sectionName) {
  if (index >= m_Displays.size()) return nullptr;
  if (sectionName) *sectionName = m_Displays[index].second;
  return m_Displays[index].first;
}

// Takes ownership whatever the outcome: a refused core is deleted here, so the caller must not
// touch it after false. The cast requires that the service really is a FakeUnidentified.
bool FakeLoopWorld::UnidentifiedInsert(ItsviewServerCommServiceUnidentified* service) {
  auto* core = static_cast<FakeUnidentified*>(service);
  m_Log.Add(Call("UnidentifiedInsert", {Narrow(core->m_Id)}));
  if (!Result("UnidentifiedInsert")) {
    delete core;
    return false;
  }
  m_Unidentified.push_back(core);
  return true;
}

void FakeLoopWorld::UnidentifiedRemove(ItsviewServerCommServiceUnidentified* service) {
  auto* core = static_cast<FakeUnidentified*>(service);
  // Reads the id before the core is looked up, so the pointer must be valid even when the core is
  // not listed. An unlisted core is not deleted.
  m_Log.Add(Call("UnidentifiedRemove", {Narrow(core->m_Id)}));
  auto found = std::find(m_Unidentified.begin(), m_Unidentified.end(), core);
  if (found == m_Unidentified.end()) return;
  m_Unidentified.erase(found);
  delete core;
}

uint32_t FakeLoopWorld::UnidentifiedCountGet() { return static_cast<uint32_t>(m_Unidentified.size()); }

void FakeLoopWorld::UnidentifiedRemoveAll() {
  m_Log.Add("UnidentifiedRemoveAll()");
  for (FakeUnidentified* core : m_Unidentified) delete core;
  m_Unidentified.clear();
}

bool FakeLoopWorld::UnidentifiedFind(const std::wstring& deviceIdentification, const std::wstring& deviceName) {
  return std::any_of(m_Unidentified.begin(), m_Unidentified.end(), [&](FakeUnidentified* core) {
    return core->IdentityCompare(deviceIdentification, deviceName);
  });
}

// On success the world owns the service. On failure the service stays with the caller, monitorName
// is unchanged and the bubble code comes from m_Bubbles.
bool FakeLoopWorld::DisplayInsert(ItsviewServerCommServiceDesktop* service, bool videoWallSwitch,
                                  std::wstring& monitorName, int32_t* bubble) {
  ItsviewServerCommServiceIdentifiedCommon* common = service->CommonGet();
  m_Log.Add(Call("DisplayInsert", {Narrow(common->DeviceIdentificationGet()), Str(videoWallSwitch)}));
  // The connection's core leaves the unidentified list (it lives on in the service).
  auto core = std::find_if(m_Unidentified.begin(), m_Unidentified.end(), [&](FakeUnidentified* listed) {
    return listed->IdentityCompare(common->DeviceIdentificationGet(), common->DeviceNameGet());
  });
  // Done before the result is consulted, so the core is gone even when the insertion is then
  // refused.
  if (core != m_Unidentified.end()) {
    delete *core;
    m_Unidentified.erase(core);
  }
  if (!Result("DisplayInsert")) {
    *bubble = m_Bubbles["DisplayInsert"];
    return false;
  }
  // The identification doubles as monitor and section name, so DisplayFind finds an inserted
  // display by either key; DisplayAdd can give a different name.
  monitorName = common->DeviceIdentificationGet();
  m_Displays.emplace_back(service, monitorName);
  return true;
}

// The service is found by address and not dereferenced until it is known to be listed, so a second
// removal only logs notfound.
bool FakeLoopWorld::DisplayRemove(ItsviewServerCommServiceDesktop* service, std::wstring& monitorName) {
  auto found = std::find_if(m_Displays.begin(), m_Displays.end(), [&](auto& entry) { return entry.first == service; });
  if (found == m_Displays.end()) {
    m_Log.Add("DisplayRemove(notfound)");
    return false;
  }
  m_Log.Add(Call("DisplayRemove", {Narrow(service->CommonGet()->DeviceIdentificationGet())}));
  // Copied out before erase, which invalidates the iterator. The service is deleted last because
  // the log line above still reads its id.
  monitorName = found->second;
  m_Displays.erase(found);
  delete service;
  return true;
}

void FakeLoopWorld::AudioSpeakerInsert(ItsviewServerCommServiceSpeaker* speaker) {
  m_Log.Add(Call("AudioSpeakerInsert", {Narrow(speaker->CommonGet()->DeviceIdentificationGet())}));
  m_Speakers.push_back(speaker);
}

// Follows DisplayRemove: look up by address, log the id, unlist, then delete, so the destructor's
// line comes after the removal's.
bool FakeLoopWorld::AudioSpeakerRemove(ItsviewServerCommServiceSpeaker* speaker) {
  auto found = std::find(m_Speakers.begin(), m_Speakers.end(), speaker);
  if (found == m_Speakers.end()) {
    m_Log.Add("AudioSpeakerRemove(notfound)");
    return false;
  }
  m_Log.Add(Call("AudioSpeakerRemove", {Narrow(speaker->CommonGet()->DeviceIdentificationGet())}));
  m_Speakers.erase(found);
  delete speaker;
  return true;
}

void FakeLoopWorld::AudioSpeakerRemoveAll() {
  m_Log.Add("AudioSpeakerRemoveAll()");
  for (ItsviewServerCommServiceSpeaker* speaker : m_Speakers) delete speaker;
  m_Speakers.clear();
}

// Logs its own line and then Disconnect(id,0) for each speaker in list order. The speakers remain
// listed.
void FakeLoopWorld::AudioSpeakerDisconnectAll() {
  m_Log.Add("AudioSpeakerDisconnectAll()");
  for (ItsviewServerCommServiceSpeaker* speaker : m_Speakers) speaker->CommonGet()->Disconnect(false);
}

void FakeLoopWorld::DisplayDisconnectAll() {
  m_Log.Add("DisplayDisconnectAll()");
  for (auto& [desktop, name] : m_Displays) desktop->CommonGet()->Disconnect(false);
}

void FakeLoopWorld::DisplayRemoveAll() {
  m_Log.Add("DisplayRemoveAll()");
  for (auto& [desktop, name] : m_Displays) delete desktop;
  m_Displays.clear();
}

std::shared_ptr<const SEClientInfo> FakeLoopWorld::ClientInfoListGet(uint32_t& count) {
  m_Log.Add("ClientInfoListGet()");
  count = 0;
  return nullptr;
}

// Only the code selects the answer; the other arguments are just logged. A code without an entry
// gives 0. The flags pointer is read, so it must not be null, and its value is left as it came.
uint32_t FakeLoopWorld::ScanCodeGet(uint32_t code, uint32_t value, int32_t connectionType, int32_t osType,
                                    uint8_t* flags) {
  m_Log.Add(Call("ScanCodeGet", {Str(code), Str(value), Str(connectionType), Str(osType), Str(*flags)}));
  auto found = m_ScanCodes.find(code);
  return found == m_ScanCodes.end() ? 0 : found->second;
}

// Keeps the two interfaces for the test to call. A further Create replaces them but hands out
// parts that refer to the same world, so lists and results carry over.
std::unique_ptr<ISEMainEventParts> FakeLoopPartsFactory::Create(IkorvidApi* api, IkorvidApi2* api2) {
  m_pApi = api;
  m_pApi2 = api2;
  return std::make_unique<FakeLoopParts>(m_World);
}

void FakeServerEvents::OnEvtServerStopped() { m_Log.Add("ServerStopped()"); }

// Returns the result after the gate, so a test can still change m_ConnectorsEnableResult while the
// call is held.
bool FakeServerEvents::OnConnectorsEnable(bool resumed) {
  m_Log.Add(Call("OnConnectorsEnable", {Str(resumed)}));
  m_EnableGate.Pass();
  return m_ConnectorsEnableResult;
}

void FakeServerEvents::OnConnectorsDisable(bool suspended) {
  m_Log.Add(Call("OnConnectorsDisable", {Str(suspended)}));
  m_DisableGate.Pass();
}

void FakeServerEvents::OnEvtConnectionEstablished(const wchar_t* id, const wchar_t* description) {
  m_Log.Add(Call("Established", {Narrow(id), Narrow(description)}));
}

void FakeServerEvents::OnEvtConnectionDropped(const wchar_t* id, const wchar_t* description, int32_t closeKind,
                                              int32_t reason) {
  m_Log.Add(Call("Dropped", {Narrow(id), Narrow(description), Str(closeKind), Str(reason)}));
}

void FakeServerEvents::OnEvtDisplayCoordinatesUpdated(int32_t count, const SEClientInfo* infos) {
  m_Log.Add(Call("CoordinatesUpdated", {Str(count), infos ? "infos" : "null"}));
}

void FakeServerEvents::OnEvtDeviceDisplayVisibility(const wchar_t* id, const wchar_t*, bool visible, int32_t index,
                                                    bool firstFramePending) {
  m_Log.Add(Call("Visibility", {Narrow(id), Str(visible), Str(index), Str(firstFramePending)}));
}

void FakeServerEvents::OnEvtDeviceDisplayRotation(int32_t serialNumber, uint64_t reserved, int32_t rotation) {
  m_Log.Add(Call("Rotation", {Str(serialNumber), Str(static_cast<int64_t>(reserved)), Str(rotation)}));
}

void FakeServerEvents::OnEvtDeviceKeyboardSoftKey(int32_t code, uint32_t flags) {
  // Stored before the line is logged and the gate passed, so a test woken by either reads the
  // thread of this key and not of an earlier one.
  m_SoftKeyThread = ThreadIdGet();
  m_Log.Add(Call("SoftKey", {Str(code), Str(flags)}));
  m_SoftKeyGate.Pass();
}

bool FakeServerEvents::OnEvtVerificationInputKeyboard(int32_t osType, int32_t connectionType, bool encrypted) {
  m_Log.Add(Call("Verify", {Str(osType), Str(connectionType), Str(encrypted)}));
  return m_KeyboardAllowed;
}

void FakeServerEvents::OnEvtGuiBubble(int32_t code) { m_Log.Add(Call("Bubble", {Str(code)})); }

void FakeServerEvents::OnEvtConnectionCount(int32_t kind, bool nonEmpty, uint32_t count) {
  m_Log.Add(Call("Count", {Str(kind), Str(nonEmpty), Str(count)}));
}

void FakeServerEvents::OnEvtDisplayAdapterFailed() { m_Log.Add("AdapterFailed()"); }

void FakeServerEvents::OnEvtGuiBubbleHeldBack(const wchar_t* id, int32_t code, uint32_t count) {
  m_Log.Add(Call("BubbleHeldBack", {Narrow(id), Str(code), Str(count)}));
}

void FakeServerEvents::OnEvtDeviceDisplayRotationHeldBack(const wchar_t* id, uint32_t count) {
  m_Log.Add(Call("RotationHeldBack", {Narrow(id), Str(count)}));
}

void EngineTestPreferencesIsolate() {
  // The static is initialised once, so repeated calls in one process keep the same directory. The
  // pattern is a local array because mkdtemp writes the final name into it.
  static std::string directory = [] {
    char pattern[] = "/tmp/tessaview-engine-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  // The 1 replaces a value inherited from the user's environment. Call this before other threads
  // start, since setenv must not run beside readers of the environment.
  setenv("XDG_CONFIG_HOME", directory.c_str(), 1);
}
