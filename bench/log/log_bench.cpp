// The cost of one log line, against writing the same bytes with stdio.
//
// Each benchmark logs one line at level 1: the message flow's "spell url"
// line, or the host read's line for a notice's content. The baseline is a
// buffered fwrite of that line, already formatted, to a file in the same
// folder, on disk and in memory (/dev/shm); the summary gives each variant's
// time as a multiple of the baseline's, measured in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zandor_log.h"

namespace {

namespace fs = std::filesystem;

constexpr char kModule[] = "WendleBusiness";
// The log's default bound; the baseline file is rotated at the same size.
constexpr long kFileBytes = 8L << 20;

// A line as the library writes it: a format and its one text argument.
struct LineCase {
  const char* name;
  const char* format;
  const char* text;
};

// "url": the message flow's "spell url" line with a 60-byte URL.
// "walk": the host read's line for one notice's content, about 200 bytes of
// mostly Chinese text in the system code page.
const LineCase kLines[] = {
    {"url", "[GetMsgListFromMsgServer]spell url, %s.",
     "https://notice.example.net:8443/msglist?uid=7F3A92C4E1B05D68&t=1"},
    {"walk", "[RecursionReadXmlEx]key content value %s.",
     "\xD7\xF0\xBE\xB4\xB5\xC4\xD3\xC3\xBB\xA7\xA3\xBA\xD6\xA4\xCA\xE9\xB7\xFE\xCE\xF1\xBD\xAB"
     "\xD3\xDA\xB1\xBE\xD6\xDC\xC4\xA9\xBD\xF8\xD0\xD0\xC9\xFD\xBC\xB6\xCE\xAC\xBB\xA4\xA3\xAC"
     "\xC6\xDA\xBC\xE4\xBF\xC9\xC4\xDC\xCE\xDE\xB7\xA8\xB5\xC7\xC2\xBC\xA1\xA3\xC7\xEB\xD4\xDA"
     "\xD3\xD0\xD0\xA7\xC6\xDA\xBD\xE1\xCA\xF8\xC7\xB0\xB8\xFC\xD0\xC2\xC4\xFA\xB5\xC4\xD6\xA4"
     "\xCA\xE9\xA1\xA3\xD7\xF0\xBE\xB4\xB5\xC4\xD3\xC3\xBB\xA7\xA3\xBA\xD6\xA4\xCA\xE9\xB7\xFE"
     "\xCE\xF1\xBD\xAB\xD3\xDA\xB1\xBE\xD6\xDC\xC4\xA9\xBD\xF8\xD0\xD0\xC9\xFD\xBC\xB6 No. 4711 "
     "(KEY-0001)"},
};

// Where the lines go: "disk" is the temporary folder, "shm" a folder in
// memory (/dev/shm), where the write itself costs least and the formatting
// shows most.
struct FolderCase {
  const char* name;
  fs::path path;
};

std::vector<FolderCase>& Folders() {
  static std::vector<FolderCase> folders;
  return folders;
}

void UseLevel(const char* level) {
  if (level != nullptr) {
    setenv("ZANDOR_LOG_LEVEL", level, 1);
  } else {
    unsetenv("ZANDOR_LOG_LEVEL");
  }
  LogInitializeA(kModule);  // takes the changed setting
}

void UseFolder(const fs::path& folder) {
  setenv("ZANDOR_LOG_DIR", folder.c_str(), 1);
  UseLevel(nullptr);
}

void LogOutputALine(benchmark::State& state, const FolderCase& folder, const LineCase& line) {
  UseFolder(folder.path);
  for (auto _ : state) {
    LogOutputA(kModule, "WendleOpt", 402, 1, line.format, line.text);
  }
  LogFlushA();
}

void LogOutputAFilteredOut(benchmark::State& state, const FolderCase& folder,
                           const LineCase& line) {
  UseFolder(folder.path);
  UseLevel("3");
  for (auto _ : state) {
    LogOutputA(kModule, "WendleOpt", 402, 1, line.format, line.text);
  }
  UseLevel(nullptr);
}

void FwriteBaseline(benchmark::State& state, const FolderCase& folder, const LineCase& line) {
  char message[512];
  std::snprintf(message, sizeof message, line.format, line.text);
  char text[1024];
  int length = std::snprintf(text, sizeof text,
                             "2026-12-22 16:31:21.123 [%d] WendleBusiness WendleOpt:402 L1 %s\n",
                             static_cast<int>(getpid()), message);
  const fs::path path = folder.path / "fwrite_baseline.log";
  const fs::path old_path = folder.path / "fwrite_baseline.log.1";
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
    std::fwrite(text, 1, static_cast<size_t>(length), file);
    written += length;
    if (written >= kFileBytes) {  // rotates as the log does, so both reach the file alike
      std::fclose(file);
      // The old copy goes first, as the log's oldest does: a rename over a
      // file makes ext4 write the renamed file out at once.
      std::remove(old_path.c_str());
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

// "<variant>/<folder>/<line>" for every folder and line.
void RegisterAll() {
  const std::pair<const char*, void (*)(benchmark::State&, const FolderCase&, const LineCase&)>
      variants[] = {{"BM_LogOutputA", LogOutputALine},
                    {"BM_LogOutputAFilteredOut", LogOutputAFilteredOut},
                    {"BM_FwriteBaseline", FwriteBaseline}};
  for (const FolderCase& folder : Folders()) {
    for (const LineCase& line : kLines) {
      for (const auto& [name, run] : variants) {
        std::string full = std::string(name) + "/" + folder.name + "/" + line.name;
        const FolderCase* f = &folder;
        const LineCase* l = &line;
        auto* fn = run;
        benchmark::RegisterBenchmark(full.c_str(),
                                     [f, l, fn](benchmark::State& state) { fn(state, *f, *l); });
      }
    }
  }
}

// Prints the usual table and keeps each benchmark's real and CPU time per
// iteration (the medians when repetitions are asked for).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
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
    for (const FolderCase& folder : Folders()) {
      for (const LineCase& line : kLines) {
        std::string suffix = std::string("/") + folder.name + "/" + line.name;
        auto baseline = times_.find("BM_FwriteBaseline" + suffix);
        if (baseline == times_.end() || baseline->second.real <= 0 ||
            baseline->second.cpu <= 0) {
          continue;
        }
        const std::pair<const char*, const char*> variants[] = {
            {"BM_LogOutputA", "LogOutputA / fwrite"},
            {"BM_LogOutputAFilteredOut", "LogOutputA filtered out / fwrite"},
        };
        for (const auto& [name, label] : variants) {
          auto found = times_.find(name + suffix);
          if (found == times_.end()) continue;
          std::printf("%-5s %-5s %s = %.2f (CPU time %.2f)\n", folder.name, line.name, label,
                      found->second.real / baseline->second.real,
                      found->second.cpu / baseline->second.cpu);
        }
      }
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
  std::vector<fs::path> made;
  auto make_folder = [&made](const fs::path& parent) {
    std::string name = (parent / "zandor_log_bench_XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) return fs::path();
    made.push_back(name);
    return fs::path(name);
  };
  fs::path disk = make_folder(fs::temp_directory_path());
  if (disk.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  Folders().push_back({"disk", disk});
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) {
    fs::path shm = make_folder("/dev/shm");
    if (!shm.empty()) Folders().push_back({"shm", shm});
  }
  unsetenv("ZANDOR_LOG_MAX_BYTES");
  RegisterAll();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();

  LogFlushA();
  for (const fs::path& folder : made) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  return 0;
}
