// The whole path on loopback, engine and viewers in this process on a private
// Xvfb: latency from drawing into a viewer's monitor to the last byte of the
// update at the viewer (a whole-screen change and a 64 x 64 change, median
// and 95th percentile) beside the raw TurboJPEG encode time of the same
// picture; then the frames per second one viewer and four viewers at once
// receive while their whole screens keep changing. Then a 1920 x 1080 viewer
// at 60 frames per second under a drawing load of 60 draws a second, once
// with whole-screen changes and once with 64 x 64 changes in a new place each
// time: updates per second, the share of draws shown, latency from the draw
// to the last byte of the update that shows it, and the server's CPU time per
// update; beside the raw costs of the same work: reading the whole monitor
// with XShmGetImage, and a four-strip TurboJPEG encode of the frame on four
// threads.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatioReporter.h"
#include "E2EChangeStream.h"
#include "E2ECpuTime.h"
#include "E2EDesktop.h"
#include "E2EEngine.h"
#include "E2EMessageReader.h"
#include "E2EPacedDraws.h"
#include "E2EScreenReader.h"
#include "E2EViewer.h"
#include "E2EXvfbDesktop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Edge of a pattern block. Shown takes one sample per block, so a 1280 x 720 picture is judged by
// 40 x 22 = 880 pixels; the half row of blocks at the bottom has its centre outside the picture.
constexpr int kBlock = 32;
constexpr int kSmall = 64;
// Allowed difference per colour channel. JPEG is lossy, so an exact comparison could fail for
// good; colours that must be told apart have to differ by more than this in at least one channel.
constexpr int kTolerance = 40;
constexpr int kSamples = 40;  // latency samples per run
constexpr int kStreamMs = 3000;

// Points at the engine in main, which sets it before any benchmark runs.
E2EEngine* g_Engine = nullptr;

struct LatencyFigures {
  double medianMs = 0, p95Ms = 0, encodeMs = 0;
};
// Kept outside the benchmarks because RatiosPrint runs after all of them. Figures of a benchmark
// that was not selected or failed stay zero.
LatencyFigures g_Full, g_Small;
double g_FpsOne = 0, g_FpsFourEach = 0;

// Nearest-rank percentile on a sorted copy, so the caller's order is kept. With 40 samples the
// median is index 0.5 * 39 + 0.5 = 20, and the 95th percentile is index 37 (37.55 cut off), the
// third largest value.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

// The pixel's bytes run blue, green, red, while rgb is 0xRRGGBB, hence the crossed indexes.
bool Near(const uint8_t* bgra, uint32_t rgb) {
  return std::abs(bgra[2] - static_cast<int>((rgb >> 16) & 0xFF)) <= kTolerance &&
         std::abs(bgra[1] - static_cast<int>((rgb >> 8) & 0xFF)) <= kTolerance &&
         std::abs(bgra[0] - static_cast<int>(rgb & 0xFF)) <= kTolerance;
}

// True when the centre of every block of the area shows the colour expected.
template <typename Expected>
bool Shown(const ViewerPicture& picture, int left, int top, int width, int height, int block, Expected expected) {
  // A picture that does not yet reach the area's far edges counts as not shown; without this test
  // the reads below would leave its pixel buffer.
  if (picture.WidthGet() < left + width || picture.HeightGet() < top + height) return false;
  const size_t pitch = static_cast<size_t>(picture.WidthGet()) * 4;
  // Samples sit in the middle of a block, away from its edges, where JPEG and the halved chroma
  // resolution mix neighbouring colours.
  for (int dy = block / 2; dy < height; dy += block)
    for (int dx = block / 2; dx < width; dx += block)
      if (!Near(picture.PixelsGet().data() + (top + dy) * pitch + (left + dx) * 4, expected(dx, dy))) return false;
  return true;
}

// The raw encode time of a BGRX picture, best of a few runs.
double EncodeMs(const std::vector<uint8_t>& pixels, int width, int height, int quality) {
  tjhandle handle = tjInitCompress();
  // tjBufSize gives the worst-case size, which TJFLAG_NOREALLOC needs: the library may not enlarge
  // the buffer.
  std::vector<unsigned char> output(tjBufSize(width, height, TJSAMP_420));
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    unsigned char* jpeg = output.data();
    // Reset for each run because tjCompress2 overwrites it with the compressed size.
    unsigned long size = output.size();
    const auto start = Clock::now();
    tjCompress2(handle, pixels.data(), width, width * 4, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, quality,
                TJFLAG_NOREALLOC);
    // The minimum leaves out the first run's cold caches and interruptions by other threads.
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  tjDestroy(handle);
  return best;
}

// Builds a picture in the byte order and pitch that EncodeMs passes to TurboJPEG: 0xE04020 becomes
// the bytes 20 40 E0 FF, and rows follow each other without padding.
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

// Connects all viewers first, then waits for their monitors and for a first frame at each. It is
// all or nothing: one failure gives an empty list, and the viewers made so far are destroyed with
// it. Callers may therefore use m_Frames.back() as soon as the list is not empty.
std::vector<Attached> ViewersAttach(size_t count, int width = kWidth, int height = kHeight,
                                    int16_t framesPerSecondCode = 0) {
  std::vector<Attached> attached;
  for (size_t i = 0; i < count; ++i) {
    const std::string id = "BENCH-VIEWER-" + std::to_string(i);
    attached.push_back({std::make_unique<E2EViewer>(std::u16string(id.begin(), id.end()), 3, width, height)});
    attached.back().viewer->m_Identification.framesPerSecondCode = framesPerSecondCode;
    if (!attached.back().viewer->Connect(g_Engine->PortGet())) return {};
  }
  const std::vector<platform::DisplayInfo> monitors = E2EVirtualDisplaysAwait(count);
  // The count must match exactly, since monitors are assigned to viewers by position alone; a
  // monitor left over from an earlier benchmark would shift them.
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

// Destroys the viewers first and then waits for their monitors to go, so that the next
// ViewersAttach does not count them among its own.
void ViewersDetach(std::vector<Attached>& attached) {
  attached.clear();
  E2EVirtualDisplaysAwait(0);
}

// Draws, then times until the viewer's picture shows it: the time of the
// message that completed it, read before it was decoded.
template <typename Draw, typename IsShown>
double LatencyMs(E2EViewer& viewer, Draw draw, IsShown isShown) {
  // Taken before the draw, so the drawing call itself is part of the latency.
  const auto start = Clock::now();
  draw();
  // A negative time marks a change that did not arrive; LatencyRun turns it into a benchmark
  // error.
  if (!viewer.ReceiveUntil(isShown)) return -1;
  return std::chrono::duration<double, std::milli>(viewer.m_Frames.back().received - start).count();
}

template <typename Sample>
void LatencyRun(benchmark::State& state, LatencyFigures& figures, Sample sample, double encodeMs) {
  std::vector<double> samples;
  for (auto _ : state) {
    // The sample's number is the count so far, so callers can alternate between two pictures by
    // its parity.
    const double ms = sample(static_cast<int>(samples.size()));
    if (ms < 0) {
      state.SkipWithError("the change did not reach the viewer");
      // Leaves before the figures are assigned, so a failed run does not pass off a part of its
      // samples as a result.
      return;
    }
    samples.push_back(ms);
    // The benchmark library takes manual times in seconds.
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
  // The quality of the frame last received, so that the raw encode does the same work as the
  // server's.
  const int quality = static_cast<int>(viewer.m_Frames.back().quality);
  const double encodeMs =
      EncodeMs(PictureBuild(kWidth, kHeight, [](int x, int y) { return E2EDesktop::PatternColourAt(x, y, kBlock); }),
               kWidth, kHeight, quality);
  LatencyRun(
      state, g_Full,
      [&](int index) {
        // Two phases in turn make each draw a change. Drawing the same phase twice would let the
        // old picture pass the check at once.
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
// Manual time counts the measured latency alone, without the bookkeeping between samples.
BENCHMARK(BM_LatencyFullScreen)->Iterations(kSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LatencySmallRectangle(benchmark::State& state) {
  std::vector<Attached> attached = ViewersAttach(1);
  if (attached.empty()) return state.SkipWithError("no viewer");
  E2EViewer& viewer = *attached[0].viewer;
  E2EDesktop desktop;
  // The two colours differ by 192 in red and in blue, far beyond kTolerance, so the previous
  // square is not taken for the new one.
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
              // With the block as large as the square there is a single sample, at its centre:
              // pixel (632, 332) of the viewer's picture.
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
  // The monitors' origins are needed before the change streams can be made, so the viewers attach
  // first.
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
        // Frames received before the window, such as the first one from attaching, are left out of
        // the count.
        const size_t from = viewer.m_Frames.size();
        viewer.ReceiveFor(kStreamMs);
        // Each reader works on its own viewer and its own element, so no lock is needed; the
        // totals are read after the threads have been joined.
        frames[i] = viewer.FramesSince(from);
      });
    for (std::thread& reader : readers) reader.join();
  }
  // The drawing ends before the viewers leave, so nothing is drawn to monitors that are being
  // removed.
  changes.clear();
  ViewersDetach(attached);
  double total = 0;
  for (size_t received : frames) total += static_cast<double>(received);
  // Average per viewer and second: 360 frames at four viewers in 3 seconds are 360 / 4 / 3 = 30
  // each and 120 in all.
  const double fpsEach = total / static_cast<double>(count) / (kStreamMs / 1000.0);
  state.counters["fps_each"] = fpsEach;
  state.counters["fps_total"] = fpsEach * static_cast<double>(count);
  return fpsEach;
}

void BM_StreamOneViewer(benchmark::State& state) { g_FpsOne = StreamFps(state, 1); }
// One iteration is the whole three-second window; a further one would overwrite the frame counts.
BENCHMARK(BM_StreamOneViewer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamFourViewers(benchmark::State& state) { g_FpsFourEach = StreamFps(state, 4); }
BENCHMARK(BM_StreamFourViewers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The paced runs: a 1920 x 1080 viewer that asks for 60 frames per second,
// and a load of 60 draws a second for five seconds.
constexpr int kPacedWidth = 1920;
constexpr int kPacedHeight = 1080;
constexpr int16_t kFramesPerSecondCode60 = 1;
constexpr double kDrawsPerSecond = 60;
constexpr size_t kPacedDraws = 300;
constexpr int kPatternPhases = 9;                        // test patterns that differ in every block
constexpr auto kDrain = std::chrono::milliseconds(100);  // after the last draw, for its update
// Differs from kSmallColour by 128 in red and 64 in blue, both above kTolerance, so an untouched
// cell does not pass for a drawn one.
constexpr uint32_t kBackground = 0x606060;               // shows no draw
constexpr uint32_t kSmallColour = 0xE04020;
constexpr int kSmallCellsAcross = kPacedWidth / kSmall;
// 30 columns by 16 whole rows make 480 cells; the lowest 56 pixel rows hold none.
constexpr int kSmallCells = kSmallCellsAcross * (kPacedHeight / kSmall);
constexpr int kSmallCellStep = 97;  // prime to the cell count: every draw in a new place
constexpr int kStrips = 4;
constexpr int kRawRuns = 50;

// shownShare is a fraction from 0 to 1; RatiosPrint multiplies it by 100.
struct PacedFigures {
  double updatesPerSecond = 0, shownShare = 0, p50Ms = 0, p95Ms = 0, cpuPerUpdateMs = 0;
};
PacedFigures g_PacedFull, g_PacedSmall;

struct RawFigures {
  double captureReadMs = 0, encodeWallMs = 0, encodeCpuMs = 0, smallEncodeMs = 0;
};
RawFigures g_Raw;

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Runs the draws and matches each update the viewer receives to the draws its
// picture shows (shownAt); with hides, a later draw hides every earlier one.
// Messages are read and acknowledged on a thread of their own, so that
// decoding them delays neither their arrival times nor flow control. The
// server's CPU time is the process's less the viewer's and the drawer's.
template <typename ShownAt>
PacedFigures PacedRun(benchmark::State& state, E2EViewer& viewer, E2EPacedDraws& draws, bool hides, ShownAt shownAt) {
  const size_t count = draws.CountGet();
  std::vector<double> latencies;
  std::vector<bool> shown(count, false);
  size_t unresolved = 0;  // every draw before it is shown or hidden
  size_t updates = 0;
  // Both clocks are read before the reader and the drawing start, so the CPU time of those threads
  // falls within the process's figure and can be subtracted from it at the end.
  const double processStart = E2ECpuMsGet(CLOCK_PROCESS_CPUTIME_ID);
  const double viewerStart = E2ECpuMsGet(CLOCK_THREAD_CPUTIME_ID);
  E2EMessageReader reader(viewer.m_Connection);
  if (!draws.Start()) {
    state.SkipWithError("the drawing thread has no desktop");
    return {};
  }
  // Assigns one received message to draws. The picture must already contain the message, because
  // shownAt looks at the picture.
  const auto match = [&](Clock::time_point received) {
    // Read once per message: draws issued later have no issue time to rely on here.
    const size_t issued = draws.IssuedGet();
    const auto record = [&](size_t index) {
      shown[index] = true;
      latencies.push_back(Ms(received - draws.IssueTimeGet(index)));
    };
    if (hides) {
      // Searches from the newest draw back, as the newest one visible settles all before it. With
      // unresolved at 3, six draws issued and draw 5 visible, 5 is recorded, unresolved becomes 6,
      // and draws 3 and 4 count as not shown.
      for (size_t index = issued; index-- > unresolved;)
        if (shownAt(index)) {
          record(index);
          unresolved = index + 1;
          break;
        }
    } else {
      // Nothing is covered here, so one message may complete several draws, in any order. If 5 and
      // 6 are shown but 4 is missing, unresolved stays at 4, and the shown flags keep 5 and 6 from
      // being recorded twice.
      for (size_t index = unresolved; index < issued; ++index)
        if (!shown[index] && shownAt(index)) record(index);
      while (unresolved < issued && shown[unresolved]) ++unresolved;
    }
  };
  for (;;) {
    E2EMessageReader::Message message;
    // Read before waiting for a message. Once it is true the last draw has its issue time, which
    // the drain test below needs.
    const bool drawn = draws.IssuedGet() == count;
    if (reader.Next(message, 20)) {
      // An update can arrive as several messages; only the one that starts a frame is counted,
      // though each is applied and matched.
      updates += message.frameStart ? 1 : 0;
      viewer.m_Picture.FrameApply(message.header, message.payload.data(), message.payload.size());
      match(message.received);
    } else if (drawn && Clock::now() > draws.IssueTimeGet(count - 1) + kDrain) {
      // Draws still unresolved by now stay marked as not shown and lower the share.
      break;
    }
    // Once every draw is settled there is no need to sit out the drain time.
    if (drawn && unresolved == count) break;
  }
  // What remains of the process's CPU time after taking off this thread (decoding and matching),
  // the reader thread and the drawing thread. Any other work in the process during the run is
  // charged to the server.
  const double serverCpuMs = E2ECpuMsGet(CLOCK_PROCESS_CPUTIME_ID) - processStart -
                             (E2ECpuMsGet(CLOCK_THREAD_CPUTIME_ID) - viewerStart) - reader.StopAndCpuMsGet() -
                             draws.CpuMsGet();
  // The time from first to last draw spans one interval fewer than there are draws, so one is
  // added: 299 / 60 + 1 / 60 = 5 seconds. Without it, 300 updates would come out as 60.2 a second.
  const double seconds = Ms(draws.IssueTimeGet(count - 1) - draws.IssueTimeGet(0)) / 1e3 + 1 / kDrawsPerSecond;
  PacedFigures figures;
  figures.updatesPerSecond = static_cast<double>(updates) / seconds;
  figures.shownShare = static_cast<double>(std::count(shown.begin(), shown.end(), true)) / static_cast<double>(count);
  figures.p50Ms = Percentile(latencies, 0.5);
  figures.p95Ms = Percentile(latencies, 0.95);
  // Without updates the division has no meaning, so the figure is 0.
  figures.cpuPerUpdateMs = updates ? serverCpuMs / static_cast<double>(updates) : 0;
  state.counters["updates_per_s"] = figures.updatesPerSecond;
  state.counters["shown_share"] = figures.shownShare;
  state.counters["p50_ms"] = figures.p50Ms;
  state.counters["p95_ms"] = figures.p95Ms;
  state.counters["cpu_ms_per_update"] = figures.cpuPerUpdateMs;
  return figures;
}

// A 60 frames-per-second viewer whose monitor shows the background and has
// had its high-quality refresh; empty when it did not come.
std::vector<Attached> PacedViewerAttach(benchmark::State& state) {
  std::vector<Attached> attached = ViewersAttach(1, kPacedWidth, kPacedHeight, kFramesPerSecondCode60);
  if (attached.empty()) {
    state.SkipWithError("no viewer");
    return {};
  }
  E2EViewer& viewer = *attached[0].viewer;
  E2EDesktop desktop;
  // A plain start: whatever the monitor showed before cannot be taken for a paced draw.
  desktop.RectFill(attached[0].x, attached[0].y, kPacedWidth, kPacedHeight, kBackground);
  if (!viewer.ReceiveUntil([&] {
        // A uniform colour needs no fine grid; steps of 64 give 30 x 17 = 510 samples.
        return Shown(viewer.m_Picture, 0, 0, kPacedWidth, kPacedHeight, kSmall, [](int, int) { return kBackground; });
      })) {
    state.SkipWithError("the background did not reach the viewer");
    return {};
  }
  // Uses up the refresh that follows the change, so that it is not counted as an update of the
  // paced run.
  viewer.ReceiveFor(500);
  return attached;
}

void BM_PacedFullScreen(benchmark::State& state) {
  std::vector<Attached> attached = PacedViewerAttach(state);
  if (attached.empty()) return;
  E2EViewer& viewer = *attached[0].viewer;
  const int x = attached[0].x, y = attached[0].y;
  // Declared before the draws object, whose callbacks refer to it, so it is destroyed after that
  // object.
  std::vector<unsigned long> patterns;
  E2EPacedDraws draws(
      kDrawsPerSecond, kPacedDraws,
      [&](E2EDesktop& desktop) {
        // The pixmaps are made in a callback apart from the draws, so a timed draw only has to
        // show a finished picture.
        for (int phase = 0; phase < kPatternPhases; ++phase)
          patterns.push_back(desktop.PatternPixmapCreate(kPacedWidth, kPacedHeight, kBlock, phase));
      },
      [&](E2EDesktop& desktop, size_t index) {
        desktop.PixmapShow(patterns[index % kPatternPhases], x, y, kPacedWidth, kPacedHeight);
      });
  for (auto _ : state)
    g_PacedFull = PacedRun(state, viewer, draws, true, [&](size_t index) {
      // Has to map index to phase exactly as the drawing callback does. Draws nine apart, 150 ms
      // at this rate, look the same, so matching relies on updates arriving sooner than that.
      const int phase = static_cast<int>(index % kPatternPhases);
      return Shown(viewer.m_Picture, 0, 0, kPacedWidth, kPacedHeight, kBlock,
                   [&](int dx, int dy) { return E2EDesktop::PatternColourAt(dx, dy, kBlock, phase); });
    });
  ViewersDetach(attached);
}
// A single iteration, because the draws object is built outside the loop and serves one run.
BENCHMARK(BM_PacedFullScreen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Gives draw number index its cell. Drawing and checking share it, so both mean the same place.
// Index 1 gives cell 97, column 7 of row 3, at (448, 192); index 5 gives 485 % 480 = 5, at (320,
// 0).
void SmallCellGet(size_t index, int& left, int& top) {
  const int cell = static_cast<int>(index * kSmallCellStep % kSmallCells);
  left = cell % kSmallCellsAcross * kSmall;
  top = cell / kSmallCellsAcross * kSmall;
}

void BM_PacedSmallRectangle(benchmark::State& state) {
  static_assert(kPacedDraws <= kSmallCells, "every draw has a cell of its own");
  std::vector<Attached> attached = PacedViewerAttach(state);
  if (attached.empty()) return;
  E2EViewer& viewer = *attached[0].viewer;
  const int x = attached[0].x, y = attached[0].y;
  // There is nothing to prepare for a plain fill, so the first callback is null.
  E2EPacedDraws draws(kDrawsPerSecond, kPacedDraws, nullptr, [&](E2EDesktop& desktop, size_t index) {
    int left = 0, top = 0;
    SmallCellGet(index, left, top);
    desktop.RectFill(x + left, y + top, kSmall, kSmall, kSmallColour);
  });
  for (auto _ : state)
    g_PacedSmall = PacedRun(state, viewer, draws, false, [&](size_t index) {
      int left = 0, top = 0;
      SmallCellGet(index, left, top);
      // Blocks of 32 give four samples in the 64 x 64 square, so a square that has arrived in part
      // does not count as shown.
      return Shown(viewer.m_Picture, left, top, kSmall, kSmall, kBlock, [](int, int) { return kSmallColour; });
    });
  ViewersDetach(attached);
}
BENCHMARK(BM_PacedSmallRectangle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// XShmGetImage of a whole 1920 x 1080 monitor (the main display), median.
void BM_RawCaptureRead(benchmark::State& state) {
  E2EScreenReader reader(kPacedWidth, kPacedHeight);
  // Leaves before any measurement, so captureReadMs stays 0.
  if (!reader.IsOpen()) return state.SkipWithError("no X display with MIT-SHM");
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!reader.Read(0, 0)) return state.SkipWithError("XShmGetImage failed");
    times.push_back(Ms(Clock::now() - start));
    state.SetIterationTime(times.back() / 1e3);
  }
  // With 50 runs this is index 25, the upper of the two middle values.
  g_Raw.captureReadMs = Percentile(times, 0.5);
  state.counters["median_ms"] = g_Raw.captureReadMs;
}
BENCHMARK(BM_RawCaptureRead)->Iterations(kRawRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole pattern frame in four strips on four threads, each with its own
// compressor, at the viewer's quality: median wall time and CPU time.
void BM_RawEncodeFourStrips(benchmark::State& state) {
  constexpr int kQuality = 80;
  const std::vector<uint8_t> picture =
      PictureBuild(kPacedWidth, kPacedHeight, [](int x, int y) { return E2EDesktop::PatternColourAt(x, y, kBlock); });
  // 1080 / 4 = 270 without remainder, so the strips cover the frame; a strip count that does not
  // divide the height would leave rows out.
  const int stripHeight = kPacedHeight / kStrips;
  // Each barrier expects five arrivals, the four workers and the benchmark thread. One releases
  // the workers together, the other holds the benchmark thread until the last strip is done.
  std::barrier start(kStrips + 1), done(kStrips + 1);
  // A plain flag is enough: it is written before the benchmark thread arrives at the start barrier
  // and read after the workers pass it.
  bool stop = false;
  std::vector<double> stripCpuMs(kStrips, 0);
  std::vector<std::thread> workers;
  for (int strip = 0; strip < kStrips; ++strip)
    workers.emplace_back([&, strip] {
      // Made once per worker and outside the timed part, so creating the compressor does not
      // count.
      tjhandle handle = tjInitCompress();
      std::vector<unsigned char> output(tjBufSize(kPacedWidth, stripHeight, TJSAMP_420));
      for (;;) {
        start.arrive_and_wait();
        if (stop) break;
        const double cpu = E2ECpuMsGet(CLOCK_THREAD_CPUTIME_ID);
        unsigned char* jpeg = output.data();
        unsigned long size = output.size();
        tjCompress2(handle, picture.data() + static_cast<size_t>(strip) * stripHeight * kPacedWidth * 4, kPacedWidth,
                    kPacedWidth * 4, stripHeight, TJPF_BGRX, &jpeg, &size, TJSAMP_420, kQuality, TJFLAG_NOREALLOC);
        // Stored before arriving at the done barrier, after which the benchmark thread adds the
        // slots up; each worker writes its own.
        stripCpuMs[strip] = E2ECpuMsGet(CLOCK_THREAD_CPUTIME_ID) - cpu;
        done.arrive_and_wait();
      }
      tjDestroy(handle);
    });
  std::vector<double> walls, cpus;
  for (auto _ : state) {
    const auto begin = Clock::now();
    start.arrive_and_wait();
    done.arrive_and_wait();
    walls.push_back(Ms(Clock::now() - begin));
    double cpu = 0;
    for (double ms : stripCpuMs) cpu += ms;
    cpus.push_back(cpu);
    state.SetIterationTime(walls.back() / 1e3);
  }
  // The flag must be set before the arrival below. That arrival releases the workers waiting at
  // the start barrier; without it the joins would block. They then leave without arriving at the
  // done barrier.
  stop = true;
  start.arrive_and_wait();
  for (std::thread& worker : workers) worker.join();
  g_Raw.encodeWallMs = Percentile(walls, 0.5);
  g_Raw.encodeCpuMs = Percentile(cpus, 0.5);
  // Same size and colour as a paced small draw; RatiosPrint builds the small latency limit from
  // it.
  g_Raw.smallEncodeMs =
      EncodeMs(PictureBuild(kSmall, kSmall, [](int, int) { return kSmallColour; }), kSmall, kSmall, kQuality);
  state.counters["wall_ms"] = g_Raw.encodeWallMs;
  state.counters["cpu_ms"] = g_Raw.encodeCpuMs;
  state.counters["small_ms"] = g_Raw.smallEncodeMs;
}
BENCHMARK(BM_RawEncodeFourStrips)->Iterations(kRawRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// Gives 0 when the divisor is missing, for instance because its benchmark was not selected,
// instead of dividing by zero.
double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void PacedPrint(const char* name, const PacedFigures& figures) {
  std::printf(
      "%s: %.1f updates/s, %.1f %% of draws shown, latency p50 %.2f ms p95 %.2f ms, server CPU %.3f ms/update\n", name,
      figures.updatesPerSecond, 100 * figures.shownShare, figures.p50Ms, figures.p95Ms, figures.cpuPerUpdateMs);
}

// Takes its numbers from the global figures; the reporter is accepted because BenchRatioMain
// passes one, but its stored times are not used.
void RatiosPrint(const BenchRatioReporter&) {
  std::printf("\nlatency full screen: median %.1f ms, p95 %.1f ms; raw encode %.1f ms; median / encode %.1f\n",
              g_Full.medianMs, g_Full.p95Ms, g_Full.encodeMs, Ratio(g_Full.medianMs, g_Full.encodeMs));
  std::printf("latency 64 x 64: median %.1f ms, p95 %.1f ms; raw encode %.3f ms; median / encode %.1f\n",
              g_Small.medianMs, g_Small.p95Ms, g_Small.encodeMs, Ratio(g_Small.medianMs, g_Small.encodeMs));
  std::printf(
      "full-screen stream: one viewer %.1f fps; four viewers %.1f fps each (%.1f in all); each of four / one "
      "%.2f\n",
      g_FpsOne, g_FpsFourEach, 4 * g_FpsFourEach, Ratio(g_FpsFourEach, g_FpsOne));

  std::printf("\n1920 x 1080 viewer at 60 fps, 60 draws/s:\n");
  PacedPrint("full screen", g_PacedFull);
  PacedPrint("64 x 64    ", g_PacedSmall);
  std::printf(
      "raw: capture read (XShmGetImage, whole monitor) %.2f ms; four-strip encode %.2f ms wall, %.2f ms CPU; "
      "64 x 64 encode %.3f ms\n",
      g_Raw.captureReadMs, g_Raw.encodeWallMs, g_Raw.encodeCpuMs, g_Raw.smallEncodeMs);
  // Capture and encode follow one another, so their wall times add up; 2 ms are granted for
  // everything else on the way.
  const double fullLatencyLimit = g_Raw.captureReadMs + g_Raw.encodeWallMs + 2;
  // Uses the summed CPU time of the strips, not their wall time, because it is compared with CPU
  // time per update.
  const double fullCpuBase = g_Raw.encodeCpuMs + g_Raw.captureReadMs;
  const double smallLatencyLimit = 2 + g_Raw.smallEncodeMs;
  // The share must be complete, while the rate has a small margin: over 5 seconds 298 updates give
  // 59.6 and pass, 297 give 59.4 and do not.
  const bool everyDraw = g_PacedFull.shownShare >= 1 && g_PacedFull.updatesPerSecond >= 59.5;
  std::printf("full screen: every draw shown at 60 updates/s: %.1f %% at %.1f/s: %s\n", 100 * g_PacedFull.shownShare,
              g_PacedFull.updatesPerSecond, Verdict(everyDraw));
  std::printf("full screen: p50 / (capture read + four-strip encode + 2 ms) = %.2f / %.2f = %.2f (<= 1): %s\n",
              g_PacedFull.p50Ms, fullLatencyLimit, Ratio(g_PacedFull.p50Ms, fullLatencyLimit),
              Verdict(g_PacedFull.p50Ms <= fullLatencyLimit));
  std::printf("full screen: p95 / p50 = %.2f (<= 2): %s\n", Ratio(g_PacedFull.p95Ms, g_PacedFull.p50Ms),
              Verdict(g_PacedFull.p95Ms <= 2 * g_PacedFull.p50Ms));
  std::printf(
      "full screen: CPU per update / (four-strip encode CPU + capture read) = %.2f / %.2f = %.2f (<= 1.3): %s\n",
      g_PacedFull.cpuPerUpdateMs, fullCpuBase, Ratio(g_PacedFull.cpuPerUpdateMs, fullCpuBase),
      Verdict(g_PacedFull.cpuPerUpdateMs <= 1.3 * fullCpuBase));
  // Checks that cost follows the changed area: a small update may use at most a tenth of the CPU
  // time of a full one.
  std::printf("64 x 64: CPU per update / full screen's = %.3f / %.3f = %.3f (<= 0.10): %s\n",
              g_PacedSmall.cpuPerUpdateMs, g_PacedFull.cpuPerUpdateMs,
              Ratio(g_PacedSmall.cpuPerUpdateMs, g_PacedFull.cpuPerUpdateMs),
              Verdict(g_PacedSmall.cpuPerUpdateMs <= 0.1 * g_PacedFull.cpuPerUpdateMs));
  std::printf("64 x 64: p50 / (2 ms + its encode) = %.2f / %.2f = %.2f (<= 1): %s\n", g_PacedSmall.p50Ms,
              smallLatencyLimit, Ratio(g_PacedSmall.p50Ms, smallLatencyLimit),
              Verdict(g_PacedSmall.p50Ms <= smallLatencyLimit));
}

}  // namespace

int main(int argc, char** argv) {
  // The private X server has to be up before the engine is created, since engine, viewers and
  // drawing all work on its display.
  if (!E2EXvfbDesktopStart()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // Lives until main returns, so it outlasts all the benchmarks that reach it through g_Engine.
  E2EEngine engine;
  if (!engine.Started()) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  g_Engine = &engine;
  return BenchRatioMain(argc, argv, RatiosPrint);
}
