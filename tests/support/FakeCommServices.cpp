/*
 * Answers the engine's calls from preset fields and turns outgoing messages into short texts. A
 * Create method builds a FakeTransmitBuffer holding the text, TransmitBufferSubmit moves that text
 * into the sent list and frees the buffer, and Sent hands the list to the test. Errors and
 * fragment resets skip the buffer and are recorded directly.
 */
#include "FakeCommServices.h"

#include "PLRect.h"
#include "SEUtil.h"

namespace {

// A message the fake factory made; its text is what the connection records.
class FakeTransmitBuffer : public ItsviewCommSvcTransmitBuffer {
 public:
  explicit FakeTransmitBuffer(std::string text) : m_Text(std::move(text)) {}
  // There are no fragments to hand out, since only the text matters here; the count of 0 below
  // agrees with the null pointer.
  const uint8_t* FragmentGet(int32_t, uint32_t&) override { return nullptr; }
  int32_t FragmentCountGet() override { return 0; }
  const std::string& Text() const { return m_Text; }

 private:
  std::string m_Text;
};

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return SEUtilStringEqualNoCase(a.c_str(), a.size(), b.c_str(), b.size());
}

}  // namespace

FakeCommServiceDesktop::FakeCommServiceDesktop(std::wstring deviceIdentification, int32_t connectionType,
                                               int32_t osType)
    : m_DeviceIdentification(std::move(deviceIdentification)),
      m_DeviceName(m_DeviceIdentification + L" 127.0.0.1:40000"),
      m_ConnectionType(connectionType),
      m_OsType(osType) {}

void FakeCommServiceDesktop::FlowControlWait() {
  ++flowControlWaits;
  // An empty std::function throws when called, so the hook is tested first. The counter has
  // already gone up when the hook runs, so the hook sees the current wait included.
  if (onFlowControlWait) onFlowControlWait();
}

int32_t FakeCommServiceDesktop::ResolutionWidthGet(uint32_t index) {
  // An index past the list gives -1, not an error. With the default single entry, index 0 gives
  // 1920 and index 1 gives -1.
  return index < resolutions.size() ? resolutions[index].first : -1;
}

int32_t FakeCommServiceDesktop::ResolutionHeightGet(uint32_t index) {
  return index < resolutions.size() ? resolutions[index].second : -1;
}

void FakeCommServiceDesktop::EdidGet(const uint8_t*& data, int32_t& length) {
  // Reports that no EDID is present: null data always comes with length 0.
  data = nullptr;
  length = 0;
}

void FakeCommServiceDesktop::EncoderSettingsGet(int32_t& type, bool& enforced, int32_t& q, int32_t& s) {
  type = encodingType;
  enforced = encodingEnforced;
  q = quality;
  s = subsampling;
}

// H.264 streams whole frames; the other encoders cut four fragments.
void FakeCommServiceDesktop::FragmentSettingsGet(int32_t type, int32_t& fragmentCount, bool& updateRectangles) {
  // Type 5 gives one fragment without update rectangles; the default encodingType of 4 gives four
  // fragments with them.
  fragmentCount = type == 5 ? 1 : 4;
  updateRectangles = type != 5;
}

void FakeCommServiceDesktop::ConnectionInfoGet(int32_t& connectionType, int32_t& osType) {
  connectionType = m_ConnectionType;
  osType = m_OsType;
}

void FakeCommServiceDesktop::IdentificationWordsGet(int16_t& word1, uint16_t& word2) {
  word1 = 0;
  word2 = 0;
}

void FakeCommServiceDesktop::Record_(std::string text) {
  std::lock_guard guard(m_Lock);
  m_Sent.push_back(std::move(text));
}

std::vector<std::string> FakeCommServiceDesktop::Sent() const {
  // The list is copied under the lock, so the caller can read its copy while other threads go on
  // recording.
  std::lock_guard guard(m_Lock);
  return m_Sent;
}

bool FakeCommServiceDesktop::TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer) {
  // The cast is unchecked, so the buffer must come from one of the Create methods here.
  auto* message = static_cast<FakeTransmitBuffer*>(buffer);
  if (submitSucceeds) Record_(message->Text());
  // The buffer is consumed even when the submit is set to fail, so the caller must not use or free
  // it afterwards. Its text is copied before this point, and a failed submit leaves no entry in
  // the sent list.
  delete message;
  return submitSucceeds;
}

bool FakeCommServiceDesktop::TransmitError(int32_t code) {
  // A refused error leaves no trace in the list; code 7 that goes through is stored as "error 7".
  if (transmitErrorSucceeds) Record_("error " + std::to_string(code));
  return transmitErrorSucceeds;
}

bool FakeCommServiceDesktop::TransmitFragmentReset() {
  if (fragmentResetSucceeds) Record_("fragment reset");
  return fragmentResetSucceeds;
}

ItsviewCommSvcTransmitBuffer* FakeCommServiceDesktop::CreateAudioUpdate(ItsviewCommSvcBuffer*, uint32_t, uint32_t,
                                                                        uint32_t) {
  return createSucceeds ? new FakeTransmitBuffer("audio") : nullptr;
}

ItsviewCommSvcTransmitBuffer* FakeCommServiceDesktop::CreateVisibility(uint8_t visible, uint32_t displayCount) {
  if (!createSucceeds) return nullptr;
  // The uint8_t is promoted to an integer by to_string, so visible 1 with two displays reads
  // "visibility 1 2".
  return new FakeTransmitBuffer("visibility " + std::to_string(visible) + " " + std::to_string(displayCount));
}

ItsviewCommSvcTransmitBuffer* FakeCommServiceDesktop::CreateSettings() {
  return createSucceeds ? new FakeTransmitBuffer("settings") : nullptr;
}

ItsviewCommSvcTransmitBuffer* FakeCommServiceDesktop::CreateFrameUpdate(ItsviewCommSvcBuffer*, uint32_t width,
                                                                        uint32_t height, uint32_t pitch,
                                                                        const _RECT* r, int32_t type, int32_t s,
                                                                        int32_t q, int32_t fragments, int32_t) {
  if (!createSucceeds) return nullptr;
  // A 1920x1080 frame with pitch 7680 and the default settings reads "frame 1920x1080 pitch 7680
  // type 4 sub 1 q 80 fragments 4". The payload and the last argument do not show up in the text.
  std::string text = "frame " + std::to_string(width) + "x" + std::to_string(height) + " pitch " +
                     std::to_string(pitch) + " type " + std::to_string(type) + " sub " + std::to_string(s) +
                     " q " + std::to_string(q) + " fragments " + std::to_string(fragments);
  // A null rectangle leaves the suffix out; otherwise the order is left, top, right, bottom, as in
  // " rect 0,0,64,32".
  if (r)
    text += " rect " + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
            std::to_string(r->bottom);
  return new FakeTransmitBuffer(text);
}

bool FakeCommServiceUnidentified::IdentityCompare(const std::wstring& deviceIdentification,
                                                  const std::wstring& displayText) {
  return EqualNoCase(deviceIdentification, m_DeviceIdentification) && EqualNoCase(displayText, m_DeviceName);
}
