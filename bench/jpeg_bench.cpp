// JPEG encoding cost of a 1920 x 1080 screen-like frame: A whole frame on one
// thread, B four horizontal strips on four threads (one strip each), and the
// engine's frame path from the captured frame to the last fragment handed to
// a viewer: C for a whole-frame change, D for a 64 x 64 change.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/support/ScreenLikeFrame.h"
#include "BenchRatioReporter.h"
#include "FakeCommServices.h"
#include "SEListCommServices.h"
#include "SEThreadFrameProcessorDisplay.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPitch = kWidth * 4;
constexpr int kQuality = 70;
constexpr int kSubsampling = TJSAMP_420;
constexpr int kStrips = 4;

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> pixels(static_cast<size_t>(kPitch) * kHeight);
    ScreenLikeFrameFill(pixels.data(), kWidth, kHeight, kPitch);
    return pixels;
  }();
  return frame;
}

// One compressor and output buffer, reused across iterations.
struct Compressor {
  explicit Compressor(int height) : handle(tjInitCompress()), output(tjBufSize(kWidth, height, kSubsampling)) {}
  ~Compressor() { tjDestroy(handle); }
  unsigned long Compress(const uint8_t* pixels, int height) {
    unsigned char* jpeg = output.data();
    unsigned long size = output.size();
    if (tjCompress2(handle, pixels, kWidth, kPitch, height, TJPF_BGRX, &jpeg, &size, kSubsampling, kQuality,
                    TJFLAG_NOREALLOC) != 0)
      return 0;
    return size;
  }
  tjhandle handle;
  std::vector<unsigned char> output;
};

void BM_A_WholeFrameOneThread(benchmark::State& state) {
  const std::vector<uint8_t>& frame = Frame();
  Compressor compressor(kHeight);
  unsigned long bytes = 0;
  for (auto _ : state) {
    bytes = compressor.Compress(frame.data(), kHeight);
    if (bytes == 0) state.SkipWithError("tjCompress2 failed");
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_A_WholeFrameOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// One iteration is one frame: the four strips start together on four
// long-lived threads and the frame ends when the last strip is done.
void BM_B_FourStripsFourThreads(benchmark::State& state) {
  const std::vector<uint8_t>& frame = Frame();
  constexpr int strip = kHeight / kStrips;
  std::barrier start(kStrips + 1), done(kStrips + 1);
  std::atomic<bool> stop{false}, failed{false};
  std::vector<std::thread> threads;
  for (int index = 0; index < kStrips; ++index)
    threads.emplace_back([&, index] {
      Compressor compressor(strip);
      const uint8_t* pixels = frame.data() + static_cast<size_t>(index) * strip * kPitch;
      for (;;) {
        start.arrive_and_wait();
        if (stop) return;
        if (compressor.Compress(pixels, strip) == 0) failed = true;
        done.arrive_and_wait();
      }
    });
  for (auto _ : state) {
    start.arrive_and_wait();
    done.arrive_and_wait();
  }
  stop = true;
  start.arrive_and_wait();
  for (auto& thread : threads) thread.join();
  if (failed) state.SkipWithError("tjCompress2 failed");
}
BENCHMARK(BM_B_FourStripsFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// A viewer that acknowledges at once and counts the fragments it is given.
class CountingViewer : public FakeCommServiceDesktop {
 public:
  CountingViewer() : FakeCommServiceDesktop(L"bench-viewer") {}
  bool TransmitBufferSubmit(ItsviewCommSvcTransmitBuffer* buffer) override {
    const bool submitted = FakeCommServiceDesktop::TransmitBufferSubmit(buffer);
    m_Fragments.fetch_add(1);
    m_Fragments.notify_all();
    return submitted;
  }
  uint64_t Fragments() const { return m_Fragments.load(); }
  void WaitFragments(uint64_t count) const {
    for (uint64_t seen = m_Fragments.load(); seen < count; seen = m_Fragments.load()) m_Fragments.wait(seen);
  }

 private:
  std::atomic<uint64_t> m_Fragments{0};
};

// One monitor with one JPEG viewer section of the frame's size, four
// fragments and four workers, and the captured frame.
struct EnginePath {
  EnginePath() : processor(L"Monitor-Bench", &services) {
    SEDisplayMonitorSection section(L"Monitor-Bench");
    SEDisplayMonitorSectionSettings settings;
    settings.Width = kWidth;
    settings.Height = kHeight;
    settings.Quality = kQuality;
    settings.Subsampling = kSubsampling;
    settings.EncodingType = 4;
    settings.FragmentCount = kStrips;
    settings.UpdateRects = true;
    section.SettingsSet(settings);
    services.Insert(&viewer, section);
    captured = platform::PixelBuffer::Create(kWidth, kHeight);
    ScreenLikeFrameFill(captured->BaseAddress(), kWidth, kHeight, captured->BytesPerRow());
    processor.Start(&renderAdapter, nullptr);
    // The first frame creates the intermediate frame and the pipeline.
    Frame({0, 0, kWidth, kHeight});
  }
  ~EnginePath() {
    processor.Stop();
    captured->Release();
  }
  // One captured frame with one changed rectangle, until its last fragment
  // reached the viewer.
  void Frame(_RECT changed) {
    const UpdateRegion region{0, 0, changed};
    const uint64_t target = viewer.Fragments() + kStrips;
    processor.SubmitFrameRegular({kWidth, kHeight, 0, 60}, captured, &region, 1, false);
    viewer.WaitFragments(target);
  }

  int renderAdapter = 0;
  SEListCommServicesDesktop services;
  CountingViewer viewer;
  platform::PixelBuffer* captured = nullptr;
  SEThreadFrameProcessorDisplay processor;
};

void EngineFrames(benchmark::State& state, _RECT changed) {
  EnginePath engine;
  for (auto _ : state) engine.Frame(changed);
}

void BM_C_EngineWholeFrameChange(benchmark::State& state) { EngineFrames(state, {0, 0, kWidth, kHeight}); }
BENCHMARK(BM_C_EngineWholeFrameChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_D_EngineSmallChange(benchmark::State& state) { EngineFrames(state, {928, 508, 992, 572}); }
BENCHMARK(BM_D_EngineSmallChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void RatiosPrint(const BenchRatioReporter& reporter) {
  const double b = reporter.Time("BM_B_FourStripsFourThreads");
  const double c = reporter.Time("BM_C_EngineWholeFrameChange");
  const double d = reporter.Time("BM_D_EngineSmallChange");
  if (b > 0 && c > 0) printf("C/B = %.3f (goal: at most 1.25)\n", c / b);
  if (c > 0 && d > 0) printf("D/C = %.3f (goal: below 0.10)\n", d / c);
}

}  // namespace

int main(int argc, char** argv) { return BenchRatioMain(argc, argv, RatiosPrint); }
