// The whole path on loopback, engine and viewers in this process on a private
// Xvfb: latency from drawing into a viewer's monitor to the last byte of the
// update at the viewer (a whole-screen change and a 64 x 64 change, median
// and 95th percentile) beside the raw TurboJPEG encode time of the same
// picture; then the frames per second one viewer and four viewers at once
// receive while their whole screens keep changing.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatioReporter.h"
#include "E2EChangeStream.h"
#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBlock = 32;
constexpr int kSmall = 64;
constexpr int kTolerance = 40;
constexpr int kSamples = 40;  // latency samples per run
constexpr int kStreamMs = 3000;

E2EEngine* g_Engine = nullptr;

struct LatencyFigures {
  double medianMs = 0, p95Ms = 0, encodeMs = 0;
};
LatencyFigures g_Full, g_Small;
double g_FpsOne = 0, g_FpsFourEach = 0;

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

bool Near(const uint8_t* bgra, uint32_t rgb) {
  return std::abs(bgra[2] - static_cast<int>((rgb >> 16) & 0xFF)) <= kTolerance &&
         std::abs(bgra[1] - static_cast<int>((rgb >> 8) & 0xFF)) <= kTolerance &&
         std::abs(bgra[0] - static_cast<int>(rgb & 0xFF)) <= kTolerance;
}

// True when the centre of every block of the area shows the colour expected.
template <typename Expected>
bool Shown(const ViewerPicture& picture, int left, int top, int width, int height, int block, Expected expected) {
  if (picture.WidthGet() < left + width || picture.HeightGet() < top + height) return false;
  const size_t pitch = static_cast<size_t>(picture.WidthGet()) * 4;
  for (int dy = block / 2; dy < height; dy += block)
    for (int dx = block / 2; dx < width; dx += block)
      if (!Near(picture.PixelsGet().data() + (top + dy) * pitch + (left + dx) * 4, expected(dx, dy))) return false;
  return true;
}

// The raw encode time of a BGRX picture, best of a few runs.
double EncodeMs(const std::vector<uint8_t>& pixels, int width, int height, int quality) {
  tjhandle handle = tjInitCompress();
  std::vector<unsigned char> output(tjBufSize(width, height, TJSAMP_420));
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    unsigned char* jpeg = output.data();
    unsigned long size = output.size();
    const auto start = Clock::now();
    tjCompress2(handle, pixels.data(), width, width * 4, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, quality,
                TJFLAG_NOREALLOC);
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  tjDestroy(handle);
  return best;
}

template <typename Colour>
std::vector<uint8_t> PictureBuild(int width, int height, Colour colour) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t rgb = colour(x, y);
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = rgb & 0xFF, p[1] = (rgb >> 8) & 0xFF, p[2] = (rgb >> 16) & 0xFF, p[3] = 0xFF;
    }
  return pixels;
}

// A connected viewer with its monitor's origin; null when it did not come.
struct Attached {
  std::unique_ptr<E2EViewer> viewer;
  int x = 0, y = 0;
};

std::vector<Attached> ViewersAttach(size_t count) {
  std::vector<Attached> attached;
  for (size_t i = 0; i < count; ++i) {
    const std::string id = "BENCH-VIEWER-" + std::to_string(i);
    attached.push_back({std::make_unique<E2EViewer>(std::u16string(id.begin(), id.end()), 3, kWidth, kHeight)});
    if (!attached.back().viewer->Connect(g_Engine->PortGet())) return {};
  }
  const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(count);
  if (monitors.size() != count) return {};
  for (size_t i = 0; i < count; ++i) {
    E2EViewer& viewer = *attached[i].viewer;
    if (!viewer.ReceiveUntil([&] { return !viewer.m_Frames.empty(); })) return {};
    // Monitors are listed in the order they were made, which is the viewers' order.
    attached[i].x = static_cast<int>(monitors[i].bounds.x);
    attached[i].y = static_cast<int>(monitors[i].bounds.y);
  }
  return attached;
}

void ViewersDetach(std::vector<Attached>& attached) {
  attached.clear();
  E2EVirtualDisplaysAwait(0);
}

// Draws, then times until the viewer's picture shows it: the time of the
// message that completed it, read before it was decoded.
template <typename Draw, typename IsShown>
double LatencyMs(E2EViewer& viewer, Draw draw, IsShown isShown) {
  const auto start = Clock::now();
  draw();
  if (!viewer.ReceiveUntil(isShown)) return -1;
  return std::chrono::duration<double, std::milli>(viewer.m_Frames.back().received - start).count();
}

template <typename Sample>
void LatencyRun(benchmark::State& state, LatencyFigures& figures, Sample sample, double encodeMs) {
  std::vector<double> samples;
  for (auto _ : state) {
    const double ms = sample(static_cast<int>(samples.size()));
    if (ms < 0) {
      state.SkipWithError("the change did not reach the viewer");
      return;
    }
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  figures = {Percentile(samples, 0.5), Percentile(samples, 0.95), encodeMs};
  state.counters["median_ms"] = figures.medianMs;
  state.counters["p95_ms"] = figures.p95Ms;
  state.counters["encode_ms"] = figures.encodeMs;
}

void BM_LatencyFullScreen(benchmark::State& state) {
  std::vector<Attached> attached = ViewersAttach(1);
  if (attached.empty()) return state.SkipWithError("no viewer");
  E2EViewer& viewer = *attached[0].viewer;
  E2EDesktop desktop;
  const int quality = static_cast<int>(viewer.m_Frames.back().quality);
  const double encodeMs =
      EncodeMs(PictureBuild(kWidth, kHeight, [](int x, int y) { return E2EDesktop::PatternColourAt(x, y, kBlock); }),
               kWidth, kHeight, quality);
  LatencyRun(
      state, g_Full,
      [&](int index) {
        const int phase = index % 2;
        return LatencyMs(
            viewer, [&] { desktop.PatternDraw(attached[0].x, attached[0].y, kWidth, kHeight, kBlock, phase); },
            [&] {
              return Shown(viewer.m_Picture, 0, 0, kWidth, kHeight, kBlock,
                           [&](int dx, int dy) { return E2EDesktop::PatternColourAt(dx, dy, kBlock, phase); });
            });
      },
      encodeMs);
  ViewersDetach(attached);
}
BENCHMARK(BM_LatencyFullScreen)->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LatencySmallRectangle(benchmark::State& state) {
  std::vector<Attached> attached = ViewersAttach(1);
  if (attached.empty()) return state.SkipWithError("no viewer");
  E2EViewer& viewer = *attached[0].viewer;
  E2EDesktop desktop;
  static constexpr uint32_t kColours[] = {0xE04020, 0x2040E0};
  const int quality = static_cast<int>(viewer.m_Frames.back().quality);
  const double encodeMs =
      EncodeMs(PictureBuild(kSmall, kSmall, [](int, int) { return kColours[0]; }), kSmall, kSmall, quality);
  const int left = 600, top = 300;
  LatencyRun(
      state, g_Small,
      [&](int index) {
        const uint32_t colour = kColours[index % 2];
        return LatencyMs(
            viewer, [&] { desktop.RectFill(attached[0].x + left, attached[0].y + top, kSmall, kSmall, colour); },
            [&] {
              return Shown(viewer.m_Picture, left, top, kSmall, kSmall, kSmall, [&](int, int) { return colour; });
            });
      },
      encodeMs);
  ViewersDetach(attached);
}
BENCHMARK(BM_LatencySmallRectangle)->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frames per second each of count viewers receives while all their screens
// change as fast as the desktop can draw them.
double StreamFps(benchmark::State& state, size_t count) {
  std::vector<Attached> attached = ViewersAttach(count);
  if (attached.empty()) {
    state.SkipWithError("no viewers");
    return 0;
  }
  std::vector<std::unique_ptr<E2EChangeStream>> changes;
  for (const Attached& a : attached)
    changes.push_back(std::make_unique<E2EChangeStream>(a.x, a.y, kWidth, kHeight, 10));
  std::vector<size_t> frames(count, 0);
  for (auto _ : state) {
    std::vector<std::thread> readers;
    for (size_t i = 0; i < count; ++i)
      readers.emplace_back([&, i] {
        E2EViewer& viewer = *attached[i].viewer;
        const size_t from = viewer.m_Frames.size();
        viewer.ReceiveFor(kStreamMs);
        frames[i] = viewer.FramesSince(from);
      });
    for (std::thread& reader : readers) reader.join();
  }
  changes.clear();
  ViewersDetach(attached);
  double total = 0;
  for (size_t received : frames) total += static_cast<double>(received);
  const double fpsEach = total / static_cast<double>(count) / (kStreamMs / 1000.0);
  state.counters["fps_each"] = fpsEach;
  state.counters["fps_total"] = fpsEach * static_cast<double>(count);
  return fpsEach;
}

void BM_StreamOneViewer(benchmark::State& state) { g_FpsOne = StreamFps(state, 1); }
BENCHMARK(BM_StreamOneViewer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamFourViewers(benchmark::State& state) { g_FpsFourEach = StreamFps(state, 4); }
BENCHMARK(BM_StreamFourViewers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void RatiosPrint(const BenchRatioReporter&) {
  std::printf("\nlatency full screen: median %.1f ms, p95 %.1f ms; raw encode %.1f ms; median / encode %.1f\n",
              g_Full.medianMs, g_Full.p95Ms, g_Full.encodeMs, Ratio(g_Full.medianMs, g_Full.encodeMs));
  std::printf("latency 64 x 64: median %.1f ms, p95 %.1f ms; raw encode %.3f ms; median / encode %.1f\n",
              g_Small.medianMs, g_Small.p95Ms, g_Small.encodeMs, Ratio(g_Small.medianMs, g_Small.encodeMs));
  std::printf(
      "full-screen stream: one viewer %.1f fps; four viewers %.1f fps each (%.1f in all); each of four / one "
      "%.2f\n",
      g_FpsOne, g_FpsFourEach, 4 * g_FpsFourEach, Ratio(g_FpsFourEach, g_FpsOne));
}

}  // namespace

int main(int argc, char** argv) {
  if (!E2EXvfbDesktopStart()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  E2EEngine engine;
  if (!engine.Started()) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  g_Engine = &engine;
  return BenchRatioMain(argc, argv, RatiosPrint);
}
