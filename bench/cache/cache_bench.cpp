// The message cache's operations on caches of 1,000, 10,000 and 100,000
// messages, each against TinyXML's own LoadFile of the same file (plus
// SaveFile for the operations that write), with the log at level 1 and 3.
//
// Every iteration times the baseline and the operation one after the other
// on the same file, so both see the same machine state; the reported time is
// the operation's, the counter "ratio" its total over the baseline's total.
// The operation's time includes everything an exported call pays for
// (reading, parsing, walking, converting, logging, writing atomically).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cache/cache_delete.h"
#include "cache/cache_document.h"
#include "cache/cache_merge.h"
#include "cache/cache_reader.h"
#include "cache/msg_list.h"
#include "cache/msg_list_checks.h"
#include "exports/cache_damage_record.h"
#include "platform/code_page.h"
#include "platform/env.h"
#include "realistic_bench.h"
#include "zandor_log.h"

namespace wendle {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path& Folder() {
  static fs::path folder;
  return folder;
}

MsgItem BenchItem(int i, bool valid) {
  char id[32];
  std::snprintf(id, sizeof id, "msg-%07d", i);
  return MsgItem{id,
                 "\xE7\xB3\xBB\xE7\xBB\x9F\xE9\x80\x9A\xE7\x9F\xA5 " + std::to_string(i),  // "系统通知 i"
                 "Maintenance window for certificate services, message " + std::to_string(i) +
                     ": renew the key before the end date shown here.",
                 "https://notice.example.test/msg/" + std::to_string(i),
                 "2024-01-01",
                 valid ? "2999-12-31" : "2020-12-31"};
}

// The cache file of |count| messages, every other one expired, laid out as
// the writer lays it out.
std::string CacheFileBytes(int count) {
  return bench::CacheFileBytesOf(count, [](int i) { return BenchItem(i, i % 2 == 0); });
}

const std::string& Original(int count) {
  static std::map<int, std::string> files;
  auto found = files.find(count);
  if (found == files.end()) found = files.emplace(count, CacheFileBytes(count)).first;
  return found->second;
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void UseLevel(int level) {
  setenv("ZANDOR_LOG_LEVEL", std::to_string(level).c_str(), 1);
  LogInitializeA("WendleBusiness");  // takes the changed setting
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One line of the closing summary per benchmark run.
struct Summary {
  std::string name;
  int level;
  int count;
  double operation_ms;
  double baseline_ms;
};
std::vector<Summary>& Summaries() {
  static std::vector<Summary> summaries;
  return summaries;
}

// The lists the merge holds when it checks a cache of |count| messages.
struct MergeLists {
  MsgIdList old_ids;
  MsgIdList invalid;
  MsgList fresh;
};

const MergeLists& MergeListsFor(int count) {
  static std::map<int, MergeLists> made;
  auto found = made.find(count);
  if (found != made.end()) return found->second;
  MergeLists& lists = made[count];
  for (int i = 0; i < count; ++i) lists.old_ids.push_back(BenchItem(i, i % 2 == 0).id);
  for (int i = 0; i < 1000; ++i) {
    int n = i % 2 == 0 ? i * (count / 1000) : 20000000 + i;
    lists.invalid.push_back(BenchItem(n, true).id);
    lists.fresh.push_back(BenchItem(n + 1, true));
  }
  return lists;
}

struct Case {
  bool writes;  // restores the file before each run; baseline adds SaveFile
  // Runs the operation once on the cache file at |path| with |env|.
  std::function<void(Env* env, const std::string& path, int count)> run;
};

// The texts of the cache's notices valid today (every other one), in the
// order a host read converts them.
const std::vector<std::string>& HostReadTextsFor(int count) {
  static std::map<int, std::vector<std::string>> texts;
  std::vector<std::string>& list = texts[count];
  if (list.empty()) {
    for (int i = 0; i < count; i += 2) {
      MsgItem item = BenchItem(i, true);
      for (std::string* t : {&item.id, &item.title, &item.content, &item.url, &item.startDate,
                             &item.endDate}) {
        list.push_back(std::move(*t));
      }
    }
  }
  return list;
}

void RunCase(benchmark::State& state, const std::string& name, const Case& c, int level) {
  const int count = static_cast<int>(state.range(0));
  UseLevel(level);
  const std::string path = (Folder() / "WendleCacheData.xml").string();
  const std::string saved = (Folder() / "saved.xml").string();
  const std::string& original = Original(count);
  WriteWhole(path, original);
  MergeListsFor(count);  // made before the runs, for the list checks
  HostReadTextsFor(count);  // and for the host read's conversions
  double operation = 0;
  double baseline = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    {
      TiXmlDocument doc(path);
      doc.LoadFile();
      if (c.writes) doc.SaveFile(saved);
    }
    baseline += Seconds(Clock::now() - start);

    start = Clock::now();
    {
      std::unique_ptr<Env> env = Env::NewPlatformEnv();  // one per exported call
      c.run(env.get(), path, count);
    }
    double elapsed = Seconds(Clock::now() - start);
    operation += elapsed;
    state.SetIterationTime(elapsed);
    if (c.writes) WriteWhole(path, original);
  }
  LogFlushA();
  double runs = static_cast<double>(state.iterations());
  state.counters["ratio"] = operation / baseline;
  state.counters["baseline_ms"] = 1e3 * baseline / runs;
  state.counters["file_MB"] = static_cast<double>(original.size()) / 1e6;
  Summaries().push_back({name, level, count, 1e3 * operation / runs, 1e3 * baseline / runs});
}

void PrintSummary() {
  std::printf("\n%-18s %5s %8s %12s %12s %7s\n", "operation", "level", "msgs", "op ms",
              "baseline ms", "ratio");
  for (const Summary& s : Summaries()) {
    std::printf("%-18s %5d %8d %12.1f %12.1f %7.2f\n", s.name.c_str(), s.level, s.count,
                s.operation_ms, s.baseline_ms, s.operation_ms / s.baseline_ms);
  }
  std::printf("baseline: TinyXML LoadFile of the same file, plus SaveFile for append and delete\n");
}

const std::map<std::string, Case>& Cases() {
  static const std::map<std::string, Case> cases{
      {"host_read",
       {false,
        [](Env* env, const std::string& path, int) {
          _MsgList_* head = nullptr;
          HeadFileDamageRecord damage(env, Folder().string() + "/");
          GetOldMsgListCacheDataEx(env, head, path, &damage);
          FreeMsgList(head);
        }}},
      // The part of host_read that converts: every text of the notices valid
      // today (every other one), UTF-8 to the system code page, as the read
      // converts them. Its time over host_read's is the conversion's share.
      {"host_read_convert",
       {false,
        [](Env* env, const std::string&, int count) {
          for (const std::string& text : HostReadTextsFor(count)) {
            std::string converted = Utf8ToSystemCodePage(env, text);
            benchmark::DoNotOptimize(converted.data());
          }
        }}},
      {"merge_read",
       {false,
        [](Env* env, const std::string& path, int) {
          // The merge's read: the file loaded once, the ids of its notices.
          MsgIdList ids;
          std::unique_ptr<CacheMerge> cache = CacheMerge::Open(env, path);
          cache->ReadIds(&ids);
        }}},
      {"append_1000",
       {true,
        [](Env* env, const std::string& path, int count) {
          static MsgList add;
          if (add.empty()) {
            for (int i = 0; i < 1000; ++i) add.push_back(BenchItem(10000000 + i, true));
          }
          std::unique_ptr<CacheMerge> cache = CacheMerge::Open(env, path);
          cache->Append(add);
          cache->Commit();
          (void)count;
        }}},
      {"delete_1000_ids",
       {true,
        [](Env* env, const std::string& path, int count) {
          MsgIdList ids;
          for (int i = 0; i < 1000; ++i) ids.push_back(BenchItem(i * (count / 1000), true).id);
          HeadFileDamageRecord damage(env, Folder().string() + "/");
          DeleteInvaldInMsgCacheDataFile(env, ids, path, &damage);
        }}},
      // The merge's bookkeeping between its reads and writes: 1,000 invalid
      // ids and 1,000 new messages, half of each already cached. The lists
      // are made before the runs.
      {"list_checks_1000",
       {false,
        [](Env*, const std::string&, int count) {
          const MergeLists& lists = MergeListsFor(count);
          MsgIdList to_delete;
          MsgList add;
          CheckInvalidMsgListInOldMsgListData(lists.old_ids, lists.invalid, &to_delete);
          CheckNewMsgListInOldMsgListData(lists.old_ids, lists.fresh, &add);
          benchmark::DoNotOptimize(add.data());
        }}},
  };
  return cases;
}

void RegisterAll() {
  // Fixed iteration counts keep the whole run near a minute.
  const std::pair<int, int> sizes[] = {{1000, 30}, {10000, 8}, {100000, 3}};
  for (int level : {1, 3}) {
    for (const auto& [name, c] : Cases()) {
      for (const auto& [count, iterations] : sizes) {
        const Case* cp = &c;
        const std::string* np = &name;
        std::string full = name + "/log_level:" + std::to_string(level);
        benchmark::RegisterBenchmark(full.c_str(), [np, cp, level](benchmark::State& state) {
          RunCase(state, *np, *cp, level);
        })
            ->Arg(count)
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace
}  // namespace wendle

int main(int argc, char** argv) {
  // "--realistic-peak=<op> <path>": one peak-memory measurement in this
  // fresh process, for the realistic cases.
  if (argc == 3 && std::string(argv[1]).rfind("--realistic-peak=", 0) == 0) {
    return wendle::bench::RunPeakChild(argv[1] + std::strlen("--realistic-peak="), argv[2]);
  }
  // "--realistic-write=<count> <path>": writes a realistic cache file.
  if (argc == 3 && std::string(argv[1]).rfind("--realistic-write=", 0) == 0) {
    return wendle::bench::WriteRealisticCache(
        std::atoi(argv[1] + std::strlen("--realistic-write=")), argv[2]);
  }
  char folder_template[] = "/tmp/bench_cache_XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return 1;
  wendle::Folder() = folder_template;
  // The cache file and the log live in the temporary folder.
  setenv("ZANDOR_LOG_DIR", (wendle::Folder() / "log").c_str(), 1);
  // "--realistic[=N]": only the exported functions on realistic data, N
  // repetitions (15 by default); "--no-realistic": only the internal cases.
  // "--realistic-cases=host" or "=fetch": only those realistic cases.
  // "--realistic-counts=0,10000": the fetch into caches of those sizes only.
  int realistic = 15;
  std::string realistic_cases;
  std::vector<int> fetch_counts;
  bool internal = true;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-realistic") {
      realistic = 0;
    } else if (arg.rfind("--realistic-counts=", 0) == 0) {
      std::string list = arg.substr(std::strlen("--realistic-counts="));
      for (size_t pos = 0; pos < list.size();) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        fetch_counts.push_back(std::atoi(list.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
      }
    } else if (arg.rfind("--realistic-cases=", 0) == 0) {
      realistic_cases = arg.substr(std::strlen("--realistic-cases="));
    } else if (arg.rfind("--realistic", 0) == 0) {
      internal = false;
      if (arg.size() > 12 && arg[11] == '=') realistic = std::max(1, std::atoi(arg.c_str() + 12));
    } else {
      args.push_back(argv[i]);
    }
  }
  int rest = static_cast<int>(args.size());
  if (internal) {
    benchmark::Initialize(&rest, args.data());
    wendle::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    wendle::PrintSummary();
    benchmark::Shutdown();
  }
  if (realistic > 0) wendle::bench::RunRealisticBench(wendle::Folder().string(), realistic, realistic_cases,
                                                      fetch_counts);
  std::filesystem::remove_all(wendle::Folder());
  return 0;
}
