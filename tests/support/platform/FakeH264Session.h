#pragma once
// Scripted compression sessions for unit tests. Each encoded frame delivers
// its callback synchronously on the submitting thread, shaped by the next
// scripted action (plain output by default). Output payloads are one NAL unit
// (IDR when key, else non-IDR) holding the frame's sequence number.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "PlatformH264Session.h"

namespace platform {

enum class FakeH264FrameAction {
  Output,         // key frame when forced or first of the session
  OutputNonKey,   // never a key frame
  Dropped,        // dropped flag, no sample
  CallbackError,  // error status, no sample
  NoSample,       // status 0, no sample
  NoDataBlock,    // sample without a data block
  EmptyData,      // sample with an empty data block
  EncodeError,    // EncodeFrame fails; no callback
  Held,           // a plain output, delivered only by DeliverHeld
};

struct FakeH264SessionRecord {
  uint32_t width = 0, height = 0;
  Dictionary encoderSpecification;
  Dictionary properties;
  int setPropertiesCalls = 0;
  bool prepared = false;
  std::vector<bool> forceFlags;  // one per EncodeFrame call
  int completeCalls = 0;
  bool invalidated = false;
  bool destroyed = false;
};

class FakeH264SessionFactory : public IH264SessionFactory {
 public:
  FakeH264SessionFactory();
  int Create(uint32_t width, uint32_t height, const Dictionary& encoderSpecification, H264OutputCallback callback,
             void* outputRefCon, std::unique_ptr<IH264Session>& session) override;

  // The next call of that kind returns the status; later ones succeed again.
  void FailNextCreate(int status);
  void FailNextSetProperties(int status);
  void FailNextPrepare(int status);
  // Actions for the next frames, in submission order across all sessions.
  void Script(std::initializer_list<FakeH264FrameAction> actions);
  // Parameter sets of every output's format description.
  void ParameterSetsSet(std::vector<std::vector<uint8_t>> sets);
  // Delivers the held outputs on the calling thread, oldest first.
  void DeliverHeld();

  // One record per session created, in creation order.
  std::vector<FakeH264SessionRecord> Sessions() const;
  uint32_t FramesEncoded() const;

  struct State;

 private:
  std::shared_ptr<State> m_State;
};

// The payload a fake output of the given sequence number carries, in
// length-prefixed form.
std::vector<uint8_t> FakeH264FramePayload(uint32_t sequence, bool keyFrame);

}  // namespace platform
