#pragma once
// Console output as usual, keeping each benchmark's real time per iteration
// so that a benchmark can print ratios between its runs at the end.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class BenchRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.iterations > 0) m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }

  // The median over repetitions when there are any; 0 when it did not run.
  double Time(const std::string& name) const {
    for (const char* suffix : {"/real_time_median", "/real_time"}) {
      const auto it = m_Times.find(name + suffix);
      if (it != m_Times.end()) return it->second;
    }
    return 0;
  }

 private:
  std::map<std::string, double> m_Times;
};

// The benchmark program: runs what the command line selects, then prints the
// ratios from the times kept.
template <typename PrintRatios>
int BenchRatioMain(int argc, char** argv, PrintRatios printRatios) {
  benchmark::Initialize(&argc, argv);
  BenchRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
