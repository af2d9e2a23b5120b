// JPEG encoding cost of a 1920 x 1080 screen-like frame: A whole frame on one
// thread, B four horizontal strips on four threads (one strip each).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "../tests/support/ScreenLikeFrame.h"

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

}  // namespace

BENCHMARK_MAIN();
