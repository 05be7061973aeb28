// The exported functions on realistic caches and a fetch from a local
// notice server, against baselines measured in the same run (see
// realistic_bench.cpp). Prints a table of medians.
#ifndef WENDLE_BENCH_CACHE_REALISTIC_BENCH_H_
#define WENDLE_BENCH_CACHE_REALISTIC_BENCH_H_

#include <functional>
#include <string>
#include <vector>

#include "notice/msg_item.h"

namespace wendle::bench {

// The cache file of the |count| notices item(0), item(1)..., laid out as the
// writer lays it out.
std::string CacheFileBytesOf(int count, const std::function<MsgItem(int)>& item);

// Runs every case |repetitions| times in folders below |folder| (which must
// exist and is the process's own) and prints the table. |cases| "host" runs
// the host read and delete only, "fetch" the fetch only, anything else all.
// The process's XDG_DATA_HOME, WENDLE_SOFTKEY_DIR and ZANDOR_LOG_LEVEL are
// changed.
int RunRealisticBench(const std::string& folder, int repetitions, const std::string& cases,
                      const std::vector<int>& fetch_counts = {});

// The child that measures one operation's peak memory: "LoadFile" (TinyXML's
// LoadFile of |path|), "host_read" or "fetch" (the exported calls, on the
// files and settings the parent prepared). Prints the growth of the peak
// resident size in KiB; returns the exit status.
int RunPeakChild(const std::string& op, const std::string& path);

// Writes the realistic cache file of |count| notices to |path|, for
// profiling one operation by hand:
//   bench_cache --realistic-write=100000 $XDG_DATA_HOME/Tarvel/Wendle/WendleCacheData.xml
//   perf record bench_cache --realistic-peak=host_read <that path>
int WriteRealisticCache(int count, const std::string& path);

}  // namespace wendle::bench

#endif  // WENDLE_BENCH_CACHE_REALISTIC_BENCH_H_
