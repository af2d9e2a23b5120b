/*
 * Plays compression sessions whose results a test scripts in advance. The factory and its sessions
 * share one State through a shared_ptr, so the records outlive the sessions and a session can
 * outlive the factory. EncodeFrame takes the next action and sequence number under the lock, lets
 * go of it, and then calls the output callback on the submitting thread. Held outputs wait in
 * State until DeliverHeld runs them on its caller's thread.
 */
#include "FakeH264Session.h"

namespace platform {

// The sessions of a factory draw from one script and one numbering, so actions and sequence
// numbers follow submission order, whichever session a frame goes to.
struct FakeH264SessionFactory::State {
  mutable std::mutex lock;
  std::vector<FakeH264SessionRecord> records;
  std::deque<FakeH264FrameAction> script;
  int failCreate = 0, failSetProperties = 0, failPrepare = 0;
  std::shared_ptr<const FormatDescription> format;
  uint32_t sequence = 0;
  std::vector<std::function<void()>> held;

  // Needs the lock held. Reading clears the status, so an armed -5 is returned once and the next
  // call gets 0, which the callers treat as success.
  static int Take(int& status) {
    const int result = status;
    status = 0;
    return result;
  }
};

namespace {

class FakeSession final : public IH264Session {
 public:
  FakeSession(std::shared_ptr<FakeH264SessionFactory::State> state, size_t index, H264OutputCallback callback,
              void* outputRefCon)
      : m_State(std::move(state)), m_Index(index), m_Callback(callback), m_OutputRefCon(outputRefCon) {}
  ~FakeSession() override {
    std::lock_guard guard(m_State->lock);
    // The record stays in State, so Sessions() can still report on a session that is gone.
    m_State->records[m_Index].destroyed = true;
  }

  int SetProperties(const Dictionary& properties) override {
    std::lock_guard guard(m_State->lock);
    auto& record = m_State->records[m_Index];
    ++record.setPropertiesCalls;
    // The call is already counted here, so a failed one shows in setPropertiesCalls but changes no
    // properties.
    if (const int status = FakeH264SessionFactory::State::Take(m_State->failSetProperties)) return status;
    // Merges into the earlier properties: a repeated key takes the new value, the other keys stay.
    for (const auto& [key, value] : properties) record.properties[key] = value;
    return kMediaOk;
  }

  int PrepareToEncodeFrames() override {
    std::lock_guard guard(m_State->lock);
    if (const int status = FakeH264SessionFactory::State::Take(m_State->failPrepare)) return status;
    m_State->records[m_Index].prepared = true;
    return kMediaOk;
  }

  int EncodeFrame(PixelBuffer*, int64_t presentationTimeUs, int64_t, const Dictionary* frameOptions,
                  void* sourceFrameRefCon) override {
    bool force = false;
    if (frameOptions) {
      auto it = frameOptions->find(kEncodeFrameOptionForceKeyFrame);
      // A missing option and one that holds something other than a bool both count as not forced.
      const bool* flag = it != frameOptions->end() ? std::get_if<bool>(&it->second.value) : nullptr;
      force = flag && *flag;
    }
    FakeH264FrameAction action = FakeH264FrameAction::Output;
    uint32_t sequence = 0;
    std::shared_ptr<const FormatDescription> format;
    {
      // The lock covers just this block. The callback runs after it, because a callback that calls
      // the session or factory again would deadlock on this non-recursive mutex.
      std::lock_guard guard(m_State->lock);
      // A refused frame records no force flag and uses up neither an action nor a sequence number.
      if (m_State->records[m_Index].invalidated) return kCompressionErrorSessionInvalid;
      m_State->records[m_Index].forceFlags.push_back(force);
      if (!m_State->script.empty()) {
        action = m_State->script.front();
        m_State->script.pop_front();
      }
      // The number is used up even when the action is Dropped or EncodeError, so payload numbers
      // can have gaps: with Output, Dropped, Output on a new factory, the payloads carry 0 and 2.
      sequence = m_State->sequence++;
      // Takes the format of this moment, so a held output keeps it even if ParameterSetsSet runs
      // before delivery.
      format = m_State->format;
    }
    // m_Outputs counts samples with a data block, not submitted frames. After Dropped, the next
    // Output is still a key frame; after OutputNonKey it is one only when forced.
    const bool key =
        (action == FakeH264FrameAction::Output || action == FakeH264FrameAction::Held) && (force || m_Outputs == 0);
    switch (action) {
      case FakeH264FrameAction::EncodeError: return kCompressionErrorEncodeFailed;
      case FakeH264FrameAction::Dropped: Deliver(sourceFrameRefCon, kMediaOk, kEncodeInfoFrameDropped, nullptr); break;
      case FakeH264FrameAction::CallbackError:
        Deliver(sourceFrameRefCon, kCompressionErrorEncodeFailed, 0, nullptr);
        break;
      case FakeH264FrameAction::NoSample: Deliver(sourceFrameRefCon, kMediaOk, 0, nullptr); break;
      case FakeH264FrameAction::NoDataBlock: {
        SampleBuffer* sample = SampleBuffer::CreateWithImage(nullptr);
        Deliver(sourceFrameRefCon, kMediaOk, 0, sample);
        sample->Release();
        break;
      }
      case FakeH264FrameAction::EmptyData:
      case FakeH264FrameAction::Output:
      case FakeH264FrameAction::OutputNonKey:
      case FakeH264FrameAction::Held: {
        SampleBuffer* sample = SampleBuffer::CreateWithData(
            action == FakeH264FrameAction::EmptyData ? std::vector<uint8_t>() : FakeH264FramePayload(sequence, key));
        Dictionary attachment;
        // Key frames carry an attachment dictionary without this entry; its absence is what marks
        // them as sync samples.
        if (!key) attachment[kSampleAttachmentNotSync] = true;
        sample->SetAttachments({attachment});
        sample->SetFormat(format);
        sample->SetPresentationTimeUs(presentationTimeUs);
        ++m_Outputs;
        if (action == FakeH264FrameAction::Held) {
          std::lock_guard guard(m_State->lock);
          // The closure keeps the sample's reference until it has delivered it. It calls through
          // this session, so the session must still be alive when DeliverHeld runs.
          m_State->held.push_back([this, sourceFrameRefCon, sample] {
            Deliver(sourceFrameRefCon, kMediaOk, 0, sample);
            sample->Release();
          });
          break;
        }
        Deliver(sourceFrameRefCon, kMediaOk, 0, sample);
        sample->Release();
        break;
      }
    }
    return kMediaOk;
  }

  int CompleteFrames() override {
    std::lock_guard guard(m_State->lock);
    // Counts the call and nothing more: other outputs were delivered inside EncodeFrame, and held
    // ones stay held.
    ++m_State->records[m_Index].completeCalls;
    return kMediaOk;
  }

  void Invalidate() override {
    std::lock_guard guard(m_State->lock);
    // From here on EncodeFrame refuses frames; outputs already held are still delivered by
    // DeliverHeld.
    m_State->records[m_Index].invalidated = true;
  }

 private:
  void Deliver(void* sourceFrameRefCon, int status, uint32_t flags, SampleBuffer* sample) {
    m_Callback(m_OutputRefCon, sourceFrameRefCon, status, flags, sample);
  }

  std::shared_ptr<FakeH264SessionFactory::State> m_State;
  // Stays valid because records are only appended, never removed or reordered.
  const size_t m_Index;
  const H264OutputCallback m_Callback;
  void* const m_OutputRefCon;
  uint32_t m_Outputs = 0;
};

}  // namespace

// The big-endian length 5 covers the NAL header byte and the four sequence bytes, not itself.
// Sequence 258 as a key frame gives 0, 0, 0, 5, 0x65, 0, 0, 1, 2. The low five bits of the header
// are the NAL type: 5 for 0x65, 1 for 0x41.
std::vector<uint8_t> FakeH264FramePayload(uint32_t sequence, bool keyFrame) {
  return {0,
          0,
          0,
          5,
          static_cast<uint8_t>(keyFrame ? 0x65 : 0x41),
          static_cast<uint8_t>(sequence >> 24),
          static_cast<uint8_t>(sequence >> 16),
          static_cast<uint8_t>(sequence >> 8),
          static_cast<uint8_t>(sequence)};
}

FakeH264SessionFactory::FakeH264SessionFactory() : m_State(std::make_shared<State>()) {
  // Main profile, level 4.0, 1920 x 1080, no VUI; and a PPS.
  m_State->format = std::make_shared<const FormatDescription>(std::vector<std::vector<uint8_t>>{
      {0x67, 0x4D, 0x40, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x95}, {0x68, 0xEE, 0x3C, 0x80}});
}

int FakeH264SessionFactory::Create(uint32_t width, uint32_t height, const Dictionary& encoderSpecification,
                                   H264OutputCallback callback, void* outputRefCon,
                                   std::unique_ptr<IH264Session>& session) {
  std::lock_guard guard(m_State->lock);
  // A failed creation adds no record and leaves the caller's session pointer as it was.
  if (const int status = State::Take(m_State->failCreate)) return status;
  FakeH264SessionRecord record;
  record.width = width;
  record.height = height;
  record.encoderSpecification = encoderSpecification;
  m_State->records.push_back(std::move(record));
  session = std::make_unique<FakeSession>(m_State, m_State->records.size() - 1, callback, outputRefCon);
  return kMediaOk;
}

void FakeH264SessionFactory::FailNextCreate(int status) {
  std::lock_guard guard(m_State->lock);
  // Arming again before the call replaces the status, and 0 disarms it.
  m_State->failCreate = status;
}

void FakeH264SessionFactory::FailNextSetProperties(int status) {
  std::lock_guard guard(m_State->lock);
  m_State->failSetProperties = status;
}

void FakeH264SessionFactory::FailNextPrepare(int status) {
  std::lock_guard guard(m_State->lock);
  m_State->failPrepare = status;
}

void FakeH264SessionFactory::Script(std::initializer_list<FakeH264FrameAction> actions) {
  std::lock_guard guard(m_State->lock);
  // Appends, so actions still waiting from an earlier call run first.
  m_State->script.insert(m_State->script.end(), actions);
}

void FakeH264SessionFactory::ParameterSetsSet(std::vector<std::vector<uint8_t>> sets) {
  std::lock_guard guard(m_State->lock);
  // Puts a new object in place instead of changing the old one, which samples already made may
  // still share.
  m_State->format = std::make_shared<const FormatDescription>(std::move(sets));
}

void FakeH264SessionFactory::DeliverHeld() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard guard(m_State->lock);
    // Emptying the list under the lock and delivering outside it lets callbacks use the sessions
    // again. An output held during delivery waits for the next DeliverHeld.
    held.swap(m_State->held);
  }
  for (auto& deliver : held) deliver();
}

std::vector<FakeH264SessionRecord> FakeH264SessionFactory::Sessions() const {
  std::lock_guard guard(m_State->lock);
  return m_State->records;
}

uint32_t FakeH264SessionFactory::FramesEncoded() const {
  std::lock_guard guard(m_State->lock);
  // Counts the frames that took a number, including dropped and failed ones, across all sessions.
  return m_State->sequence;
}

}  // namespace platform
