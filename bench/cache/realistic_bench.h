// The exported functions on realistic caches and a fetch from a local
// notice server, against baselines measured in the same run (see
// realistic_bench.cpp). Prints a table of medians.
#ifndef WENDLE_BENCH_CACHE_REALISTIC_BENCH_H_
#define WENDLE_BENCH_CACHE_REALISTIC_BENCH_H_

#include <string>

namespace wendle::bench {

// Runs every case |repetitions| times in folders below |folder| (which must
// exist and is the process's own) and prints the table. The process's
// XDG_DATA_HOME, WENDLE_SOFTKEY_DIR and ZANDOR_LOG_LEVEL are changed.
int RunRealisticBench(const std::string& folder, int repetitions);

}  // namespace wendle::bench

#endif  // WENDLE_BENCH_CACHE_REALISTIC_BENCH_H_
