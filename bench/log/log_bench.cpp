// The cost of one log line, against writing the same bytes with stdio.
//
// Each benchmark logs the message flow's "spell url" line with a 60-byte URL
// at level 1. The baseline is a buffered fwrite of that line, already
// formatted, to a file in the same folder; the summary gives each variant's
// time as a multiple of the baseline's, measured in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "zandor_log.h"

namespace {

namespace fs = std::filesystem;

constexpr char kModule[] = "WendleBusiness";
constexpr char kFormat[] = "[GetMsgListFromMsgServer]spell url, %s.";
constexpr char kUrl[] = "https://notice.example.net:8443/msglist?uid=7F3A92C4E1B05D68&t=1";
// The log's default bound; the baseline file is rotated at the same size.
constexpr long kFileBytes = 8L << 20;

fs::path& Folder() {
  static fs::path folder;
  return folder;
}

void UseLevel(const char* level) {
  if (level != nullptr) {
    setenv("ZANDOR_LOG_LEVEL", level, 1);
  } else {
    unsetenv("ZANDOR_LOG_LEVEL");
  }
  LogInitializeA(kModule);  // takes the changed setting
}

void BM_LogOutputA(benchmark::State& state) {
  UseLevel(nullptr);
  for (auto _ : state) {
    LogOutputA(kModule, "WendleOpt", 402, 1, kFormat, kUrl);
  }
  LogFlushA();
}
BENCHMARK(BM_LogOutputA);

void BM_LogOutputAFilteredOut(benchmark::State& state) {
  UseLevel("3");
  for (auto _ : state) {
    LogOutputA(kModule, "WendleOpt", 402, 1, kFormat, kUrl);
  }
  UseLevel(nullptr);
}
BENCHMARK(BM_LogOutputAFilteredOut);

void BM_FwriteBaseline(benchmark::State& state) {
  char message[256];
  std::snprintf(message, sizeof message, kFormat, kUrl);
  char line[512];
  int length = std::snprintf(line, sizeof line,
                             "2026-12-22 16:31:21.123 [%d] WendleBusiness WendleOpt:402 L1 %s\n",
                             static_cast<int>(getpid()), message);
  const fs::path path = Folder() / "fwrite_baseline.log";
  const fs::path old_path = Folder() / "fwrite_baseline.log.1";
  // The same buffer size as the log library's.
  auto open = [&path] {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    return file;
  };
  std::FILE* file = open();
  if (file == nullptr) {
    state.SkipWithError("cannot open the baseline file");
    return;
  }
  long written = 0;
  for (auto _ : state) {
    std::fwrite(line, 1, static_cast<size_t>(length), file);
    written += length;
    if (written >= kFileBytes) {  // rotates as the log does, so both reach the disk alike
      std::fclose(file);
      std::rename(path.c_str(), old_path.c_str());
      file = open();
      written = 0;
      if (file == nullptr) {
        state.SkipWithError("cannot reopen the baseline file");
        return;
      }
    }
  }
  std::fclose(file);
}
BENCHMARK(BM_FwriteBaseline);

// Prints the usual table and keeps each benchmark's real and CPU time per
// iteration (the medians when repetitions are asked for).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
          medians_[name] = true;
        }
      } else if (!medians_[name]) {
        times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
  }

  void PrintRatios() const {
    auto baseline = times_.find("BM_FwriteBaseline");
    if (baseline == times_.end() || baseline->second.real <= 0 || baseline->second.cpu <= 0) {
      return;
    }
    const std::pair<const char*, const char*> variants[] = {
        {"BM_LogOutputA", "LogOutputA / fwrite"},
        {"BM_LogOutputAFilteredOut", "LogOutputA filtered out / fwrite"},
    };
    for (const auto& [name, label] : variants) {
      auto found = times_.find(name);
      if (found == times_.end()) continue;
      std::printf("%s = %.2f (CPU time %.2f)\n", label,
                  found->second.real / baseline->second.real,
                  found->second.cpu / baseline->second.cpu);
    }
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  std::map<std::string, Times> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string name = (fs::temp_directory_path() / "zandor_log_bench_XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  Folder() = name;
  setenv("ZANDOR_LOG_DIR", name.c_str(), 1);
  unsetenv("ZANDOR_LOG_MAX_BYTES");

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();

  LogFlushA();
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}
