// How long a rewrite waits for the lock of a file that many processes
// rewrite at once, against one turn of the queue.
//
// Each of P processes takes the lock of one file R times, holding it for H
// ms of work (the read, the change and the replacement of the file), and
// works H ms more between two rewrites. A waiter served in its turn waits at
// most about one turn of the queue, P times H; the summary gives the longest
// wait of any process as a multiple of that turn, and the waits that ran out
// (kRewriteLockTimeoutMs). Run it on few cores to see it under load:
//
//   taskset -c 0,1 bench_lock_wait [P [R [H]]]      (default: 16 60 15)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/env.h"
#include "platform/rewrite_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the processor busy for |ms| milliseconds.
void Work(int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  unsigned spin = 0;
  while (Clock::now() < end) {
    for (int i = 0; i < 1000; ++i) spin = spin * 31 + static_cast<unsigned>(i);
  }
  if (spin == 1) std::puts("");  // keeps the loop
}

struct Waits {
  long longest_us = 0;
  long timeouts = 0;
};

// One process's rounds.
Waits Rewrite(const std::string& path, int rounds, int hold_ms) {
  Waits waits;
  std::unique_ptr<wendle::Env> env = wendle::Env::NewPlatformEnv();
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point asked = Clock::now();
    std::unique_ptr<wendle::FileLock> lock =
        env->LockFile(path, wendle::kRewriteLockTimeoutMs, nullptr);
    const long waited =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
    if (lock == nullptr) {
      ++waits.timeouts;
    } else {
      waits.longest_us = std::max(waits.longest_us, waited);
      std::string text;
      env->ReadFile(path, &text);
      Work(hold_ms);
      env->ReplaceFile(path, std::to_string(std::atol(text.c_str()) + 1));
      lock.reset();
    }
    Work(hold_ms);
  }
  return waits;
}

}  // namespace

int main(int argc, char** argv) {
  const int processes = argc > 1 ? std::atoi(argv[1]) : 16;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int hold_ms = argc > 3 ? std::atoi(argv[3]) : 15;
  if (processes < 1 || rounds < 1 || hold_ms < 1) {
    std::fprintf(stderr, "usage: %s [processes [rounds [hold_ms]]]\n", argv[0]);
    return 2;
  }
  char folder[] = "/tmp/bench_lock_wait_XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/WendleCacheData.xml";
  wendle::Env::NewPlatformEnv()->ReplaceFile(path, "0");
  int results[2];
  if (::pipe(results) != 0) return 1;
  for (int p = 0; p < processes; ++p) {
    if (::fork() == 0) {
      Waits waits = Rewrite(path, rounds, hold_ms);
      ssize_t written = ::write(results[1], &waits, sizeof waits);
      ::_exit(written == sizeof waits ? 0 : 1);
    }
  }
  ::close(results[1]);
  Waits all;
  Waits one;
  while (::read(results[0], &one, sizeof one) == sizeof one) {
    all.longest_us = std::max(all.longest_us, one.longest_us);
    all.timeouts += one.timeouts;
  }
  while (::wait(nullptr) > 0) {
  }
  std::filesystem::remove_all(folder);
  const double turn_ms = static_cast<double>(processes) * hold_ms;
  std::printf("%d processes, %d rounds, %d ms held: longest wait %.0f ms = %.2f turns of %.0f ms; "
              "%ld of %d waits ran out\n",
              processes, rounds, hold_ms, all.longest_us / 1000.0, all.longest_us / 1000.0 / turn_ms,
              turn_ms, all.timeouts, processes * rounds);
  return 0;
}
