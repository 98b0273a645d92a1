// The benchmarks' console output, followed by a summary of goals: the reporter keeps what each
// benchmark measured so that a subclass's summary() can set ours against the peers'.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

/// What one benchmark measured: its real time and its counters.
struct Figures {
  double ms = 0;  // real time of one iteration, in milliseconds
  std::map<std::string, double> counters;
  double counter(const std::string& name) const {
    auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
  }
};

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median, which comes after the repetitions, stands for the benchmark.
    for (const auto& run : runs) {
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
        continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      Figures& f = figures_[name];
      f.ms = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [key, counter] : run.counters) f.counters[key] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    summary();
  }

 protected:
  /// Writes the summary to GetOutputStream() once every benchmark has run.
  virtual void summary() = 0;
  /// The figures of a benchmark ("Name" or "Name/args"), if it ran.
  const Figures* find(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Figures> figures_;
};

}  // namespace bench
