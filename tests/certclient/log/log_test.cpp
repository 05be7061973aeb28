// The log library against real files in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zandor_log.h"

namespace {

namespace fs = std::filesystem;

constexpr char kModule[] = "WendleBusiness";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The clock the library reads; time() runs on a coarser clock that can lag
// it by a tick and so fall into the second before.
std::string LocalSecond() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Splits a log into its lines; only for logs whose messages hold no newline.
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Digits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size() || count == 0) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "YYYY-MM-DD HH:MM:SS.mmm"
bool IsStamp(const std::string& text) {
  const char shape[] = "dddd-dd-dd dd:dd:dd.ddd";
  if (text.size() != sizeof shape - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (shape[i] == 'd' ? !Digits(text, i, 1) : text[i] != shape[i]) return false;
  }
  return true;
}

// The part of a line after "time [pid] module file:line Ln ".
std::string MessageOf(const std::string& line) {
  std::string bad = "<not a log line: " + line.substr(0, 200) + ">";
  if (line.size() < 24 || !IsStamp(line.substr(0, 23)) || line.compare(23, 2, " [") != 0) {
    return bad;
  }
  size_t pid_end = line.find("] ", 25);
  if (pid_end == std::string::npos || !Digits(line, 25, pid_end - 25)) return bad;
  size_t module_end = line.find(' ', pid_end + 2);
  size_t source_end = module_end == std::string::npos ? module_end : line.find(' ', module_end + 1);
  if (source_end == std::string::npos || line.compare(source_end, 2, " L") != 0) return bad;
  size_t level_end = line.find(' ', source_end + 2);
  if (level_end == std::string::npos) return bad;
  return line.substr(level_end + 1);
}

// Each test logs into a folder of its own that does not exist yet, with the
// settings at their defaults. The library reads its settings at LogInitializeA,
// so SetUp calls it, as does every test that changes a setting.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zandor_log_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = name;
    folder_ = root_ / "state" / "logs";
    UseFolder(folder_);
    unsetenv("ZANDOR_LOG_LEVEL");
    unsetenv("ZANDOR_LOG_MAX_BYTES");
    ASSERT_EQ(LogInitializeA(kModule), 0);
  }

  void TearDown() override {
    LogFlushA();
    fs::remove_all(root_);
  }

  static void UseFolder(const fs::path& folder) {
    setenv("ZANDOR_LOG_DIR", folder.c_str(), 1);
  }

  std::string ReadLog(const char* suffix = "") const {
    return ReadFile(folder_ / (std::string(kModule) + ".log" + suffix));
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(LogTest, LineHoldsTimePidModuleSourceLevelAndMessageBytesAsGiven) {
  struct Case {
    int line;
    int level;
    const char* value;
  };
  const Case cases[] = {
      {118, 1, "K-0001"},
      {2040, 2, "\xca\xa7\xb0\xdc"},  // GBK bytes stay GBK bytes
      {7, 3, "<res>\r\n  <msg id=\"1\"/>\n</res>"},  // a server reply keeps its line breaks
      {0, 1, ""},
      {-5, 2, "100% done"},
  };
  std::string before = LocalSecond();
  for (const Case& c : cases) {
    EXPECT_EQ(LogOutputA(kModule, "WendleOpt", c.line, c.level, "[CaseOp]value %s.", c.value), 0);
  }
  EXPECT_EQ(LogOutputA(kModule, "WendleBusiness", 9, 1, "[CountOp]%d items, %u%%", -42, 7u), 0);
  LogFlushA();
  std::string after = LocalSecond();

  std::string log = ReadLog();
  std::string pid = "[" + std::to_string(getpid()) + "] ";
  auto expect_line = [&](size_t& at, const std::string& fields, const std::string& message) {
    ASSERT_LE(at + 24, log.size());
    std::string stamp = log.substr(at, 23);
    EXPECT_TRUE(IsStamp(stamp)) << stamp;
    EXPECT_LE(before, stamp.substr(0, 19));
    EXPECT_GE(after, stamp.substr(0, 19));
    std::string rest = " " + pid + fields + message + "\n";
    EXPECT_EQ(log.substr(at + 23, rest.size()), rest);
    at += 23 + rest.size();
  };
  size_t at = 0;
  for (const Case& c : cases) {
    expect_line(at,
                "WendleBusiness WendleOpt:" + std::to_string(c.line) + " L" +
                    std::to_string(c.level) + " ",
                std::string("[CaseOp]value ") + c.value + ".");
  }
  expect_line(at, "WendleBusiness WendleBusiness:9 L1 ", "[CountOp]-42 items, 7%");
  EXPECT_EQ(at, log.size());

  // The folder and its missing parent were made private to the user.
  for (const fs::path& made : {folder_, folder_.parent_path()}) {
    struct stat info{};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
}

// Each line's fields are those of its own call: a source whose name changes
// in place at the same address, lines whose numbers share the kept fields,
// one line number at two levels, two modules in turn.
TEST_F(LogTest, FieldsAreThoseOfEachCall) {
  constexpr char kOther[] = "OtherModule";
  ASSERT_EQ(LogInitializeA(kOther), 0);
  char source[32] = "WendleOpt";
  struct Call {
    const char* module;
    const char* rename;  // the source's name from this call on, or null
    int line;
    int level;
  };
  const Call calls[] = {
      {kModule, nullptr, 4, 1},       {kModule, nullptr, 12, 1},   {kModule, nullptr, 4, 2},
      {kModule, "WendleOpt2", 4, 2},  {kOther, nullptr, 4, 2},     {kModule, "W", 4, 2},
      {kOther, "WendleBusiness", 68, 1}, {kModule, nullptr, 68, 1}, {kModule, nullptr, 77, 1},
      {kModule, nullptr, -68, 1},     {kModule, "", 68, 1},        {kOther, nullptr, 68, 3},
  };
  std::map<std::string, std::vector<std::string>> expected;
  int n = 0;
  for (const Call& call : calls) {
    if (call.rename != nullptr) std::snprintf(source, sizeof source, "%s", call.rename);
    ASSERT_EQ(LogOutputA(call.module, source, call.line, call.level, "[Op]call %d", n), 0);
    expected[call.module].push_back(std::string(call.module) + " " + source + ":" +
                                    std::to_string(call.line) + " L" +
                                    std::to_string(call.level) + " [Op]call " + std::to_string(n));
    ++n;
  }
  LogFlushA();
  for (const auto& [module, lines] : expected) {
    std::vector<std::string> written =
        Lines(ReadFile(folder_ / (module + ".log")));
    ASSERT_EQ(written.size(), lines.size()) << module;
    std::string pid = " [" + std::to_string(getpid()) + "] ";
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(written[i].substr(23), pid + lines[i]) << module << " " << i;
    }
  }
}

// The milliseconds of each stamp are those of the clock while the call ran,
// also as the clock moves on between calls by less than a second.
TEST_F(LogTest, StampsFollowTheClockToTheMillisecond) {
  auto stamp_now = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[40];
    size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d",
                  static_cast<int>(now.tv_nsec / 1000000));
    return std::string(text);
  };
  std::vector<std::pair<std::string, std::string>> bounds;
  for (int i = 0; i < 60; ++i) {
    std::string before = stamp_now();
    ASSERT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "[Op]%d", i), 0);
    bounds.emplace_back(before, stamp_now());
    // Lines a few hundred microseconds apart: some in the same millisecond,
    // some in the next.
    timespec pause{0, 300 * 1000};
    nanosleep(&pause, nullptr);
  }
  LogFlushA();
  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), bounds.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string stamp = lines[i].substr(0, 23);
    ASSERT_TRUE(IsStamp(stamp)) << lines[i];
    EXPECT_LE(bounds[i].first, stamp) << i;
    EXPECT_GE(bounds[i].second, stamp) << i;
  }
}

// A message holds exactly the bytes vsnprintf makes of the format and its
// arguments: the plain "%s" and "%d" the library copies itself, and every
// other conversion.
TEST_F(LogTest, MessagesAreFormattedAsPrintfFormatsThem) {
  std::vector<std::string> expected;
  auto log = [&expected](const char* format, auto... args) {
    char message[512];
    std::snprintf(message, sizeof message, format, args...);
    expected.push_back(message);
    EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, format, args...), 0) << format;
  };
  const std::string long_text(300, 'L');
  log("no conversion at all");
  log("");
  log("%s", "");
  log("[Op]key %s value %s.", "title", "\xCF\xB5\xCD\xB3");
  log("%s%s%s", "a", long_text.c_str(), "b");
  log("%d|%d|%d|%d|%d", 0, 7, -1, 2147483647, -2147483647 - 1);
  log("%d%s%d", 1, "-", 2);
  log("100%% of %s, %d%%", "them", 50);
  log("[Op]%5s|%-4d|%x|%u|%ld|%c|%.2s|%05d", "ab", 3, 255u, 4000000000u, -9L, 'z', "cut", 42);
  log("%s then %i then %s", "first", 12, "last");
  LogFlushA();

  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(MessageOf(lines[i]), expected[i]) << i;
}

TEST_F(LogTest, LevelSettingDropsLinesBelowIt) {
  struct Case {
    const char* setting;
    const char* written;  // the levels that reach the file
  };
  const Case cases[] = {
      {nullptr, "123"}, {"1", "123"}, {"2", "23"},    {"3", "3"},
      {"0", "123"},     {"3x", "123"}, {"high", "123"},
  };
  for (const Case& c : cases) {
    if (c.setting != nullptr) {
      setenv("ZANDOR_LOG_LEVEL", c.setting, 1);
    } else {
      unsetenv("ZANDOR_LOG_LEVEL");
    }
    ASSERT_EQ(LogInitializeA(kModule), 0);
    for (int level = 1; level <= 3; ++level) {
      EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, level, "[Level]%d", level), 0);
    }
    LogFlushA();
    std::string written;
    for (const std::string& line : Lines(ReadLog())) {
      // A malformed setting's own line (IgnoredSettingsAreSaidOnce) is left out.
      if (MessageOf(line).starts_with("[Level]")) written += MessageOf(line).substr(7);
    }
    EXPECT_EQ(written, c.written) << "ZANDOR_LOG_LEVEL=" << (c.setting ? c.setting : "(unset)");
    fs::remove(folder_ / "WendleBusiness.log");
  }
}

// A setting that cannot be used is named once a process, with the value
// used instead, whatever the lowest level written; a usable one says nothing.
TEST_F(LogTest, IgnoredSettingsAreSaidOnce) {
  setenv("ZANDOR_LOG_LEVEL", "high", 1);
  setenv("ZANDOR_LOG_MAX_BYTES", "12k", 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(LogInitializeA(kModule), 0);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "[Level]1"), 0);
  setenv("ZANDOR_LOG_LEVEL", "3", 1);
  setenv("ZANDOR_LOG_MAX_BYTES", "0", 1);
  ASSERT_EQ(LogInitializeA(kModule), 0);
  unsetenv("ZANDOR_LOG_MAX_BYTES");
  ASSERT_EQ(LogInitializeA(kModule), 0);
  LogFlushA();
  std::vector<std::string> said;
  for (const std::string& line : Lines(ReadLog())) {
    if (line.find(" ZandorLog:0 L2 ") != std::string::npos) said.push_back(MessageOf(line));
  }
  const std::vector<std::string> expected = {
      "ZANDOR_LOG_LEVEL \"high\" is not 1, 2 or 3: ignored, level 1 used",
      "ZANDOR_LOG_MAX_BYTES \"12k\" is not a positive number of bytes: ignored, 8388608 used",
      "ZANDOR_LOG_MAX_BYTES \"0\" is not a positive number of bytes: ignored, 8388608 used",
  };
  EXPECT_EQ(said, expected);
  // Level 1 was used while the setting was "high".
  EXPECT_NE(ReadLog().find("[Level]1"), std::string::npos);
}

TEST_F(LogTest, LongMessagesAreWrittenWhole) {
  // Certificates and whole server replies are logged; sizes around the
  // buffer's own size and far beyond it.
  const size_t sizes[] = {1, 4095, 4096, 65535, 65536, 65537, 200000, 3u << 20};
  std::vector<std::string> messages;
  for (size_t size : sizes) {
    std::string message(size, '\0');
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<char>(0x21 + (i * 7 + size) % 0xDE);
    messages.push_back(message);
    EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "%s", message.c_str()), 0);
  }
  LogFlushA();
  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), messages.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string logged = MessageOf(lines[i]);
    EXPECT_EQ(logged.size(), messages[i].size());
    EXPECT_TRUE(logged == messages[i]) << "message of " << messages[i].size() << " bytes differs";
  }
}

TEST_F(LogTest, RotationKeepsThreeOldFilesWithinTheBound) {
  constexpr std::uint64_t kBound = 4096;
  setenv("ZANDOR_LOG_MAX_BYTES", std::to_string(kBound).c_str(), 1);
  ASSERT_EQ(LogInitializeA(kModule), 0);
  constexpr int kCount = 400;
  for (int i = 0; i < kCount; ++i) {
    // Level-3 lines now and then write mid-way, as failures do.
    int level = i % 37 == 0 ? 3 : 1;
    EXPECT_EQ(LogOutputA(kModule, "WendleOpt", i, level, "[Rotate]line %04d %.*s", i, i % 90,
                         "................................................................."
                         "................................................................."),
              0);
  }
  LogFlushA();

  EXPECT_FALSE(fs::exists(folder_ / "WendleBusiness.log.4"));
  std::vector<int> numbers;
  for (const char* suffix : {".3", ".2", ".1", ""}) {
    std::string log = ReadLog(suffix);
    EXPECT_LE(log.size(), kBound) << "WendleBusiness.log" << suffix;
    ASSERT_FALSE(log.empty()) << "WendleBusiness.log" << suffix;
    EXPECT_EQ(log.back(), '\n');
    for (const std::string& line : Lines(log)) {
      numbers.push_back(std::stoi(MessageOf(line).substr(13, 4)));
    }
  }
  // The kept files hold the newest lines in order, none missing.
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), kCount - 1);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
  EXPECT_GT(numbers.size(), 3 * kBound / 200);

  // A line longer than the bound gets a file of its own, whole.
  std::string huge(3 * kBound, 'h');
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "%s", huge.c_str()), 0);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 2, 1, "[Rotate]after"), 0);
  LogFlushA();
  std::vector<std::string> previous = Lines(ReadLog(".1"));
  ASSERT_EQ(previous.size(), 1u);
  EXPECT_EQ(MessageOf(previous[0]), huge);
  std::vector<std::string> current = Lines(ReadLog());
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(MessageOf(current[0]), "[Rotate]after");
}

// The bound counts the line that reaches it: a line that brings the file to
// the bound exactly stays in it, and the next line starts a new file.
TEST_F(LogTest, LineThatReachesTheBoundExactlyStaysInItsFile) {
  // Lines of one size: one source line, messages of one length.
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 5, 1, "[Bound]%d", 0), 0);
  LogFlushA();
  const std::uint64_t line_size = ReadLog().size();
  fs::remove(folder_ / "WendleBusiness.log");
  setenv("ZANDOR_LOG_MAX_BYTES", std::to_string(3 * line_size).c_str(), 1);
  ASSERT_EQ(LogInitializeA(kModule), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 5, 1, "[Bound]%d", i), 0);
  LogFlushA();
  std::vector<std::string> full = Lines(ReadLog(".1"));
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(ReadLog(".1").size(), 3 * line_size);
  EXPECT_EQ(MessageOf(full[2]), "[Bound]3");
  std::vector<std::string> next = Lines(ReadLog());
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(MessageOf(next[0]), "[Bound]4");
}

TEST_F(LogTest, UnwritableFolderNeverFailsTheCaller) {
  std::ofstream(root_ / "plain") << "a file, not a folder";
  fs::create_directories(root_ / "taken" / "WendleBusiness.log");
  const fs::path broken[] = {
      root_ / "plain" / "logs",  // a parent is a file
      root_ / "taken",           // the log file's name is a folder
  };
  std::string big(1 << 20, 'b');
  for (const fs::path& folder : broken) {
    UseFolder(folder);
    EXPECT_NE(LogInitializeA(kModule), 0) << folder;
    // A line waits for the file; the level-3 line tries it again, in vain,
    // and both are lost.
    EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "[Broken]%s", "lost"), 0);
    EXPECT_NE(LogOutputA(kModule, "WendleOpt", 2, 3, "[Broken]%s", big.c_str()), 0);
    LogFlushA();
  }
  // Once the folder is usable again logging resumes.
  UseFolder(folder_);
  ASSERT_EQ(LogInitializeA(kModule), 0);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 3, 1, "[Broken]back"), 0);
  LogFlushA();
  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(MessageOf(lines[0]), "[Broken]back");
}

// A log file that could not be opened when its module was initialised is
// tried again by the next line that must be written: the lines waiting for
// it are written then, without another initialisation.
TEST_F(LogTest, FailedOpenIsTriedAgainByTheNextLineToBeWritten) {
  const fs::path blocker = root_ / "late";
  std::ofstream(blocker) << "a file where the folder goes";
  UseFolder(blocker / "logs");
  EXPECT_NE(LogInitializeA(kModule), 0);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "[Late]waits"), 0);
  fs::remove(blocker);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 2, 1, "[Late]waits too"), 0);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 3, 3, "[Late]failed"), 0);
  std::vector<std::string> lines = Lines(ReadFile(blocker / "logs" / "WendleBusiness.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(MessageOf(lines[0]), "[Late]waits");
  EXPECT_EQ(MessageOf(lines[2]), "[Late]failed");
}

// A module whose file is open moves to the folder of a changed setting at
// its next line, once the settings are read again (by any module's
// initialisation).
TEST_F(LogTest, OpenModuleMovesToTheNewFolderAtItsNextLine) {
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 3, "[Move]before"), 0);
  const fs::path moved = root_ / "moved";
  UseFolder(moved);
  ASSERT_EQ(LogInitializeA("OtherModule"), 0);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 3, "[Move]after"), 0);
  std::vector<std::string> before = Lines(ReadLog());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(MessageOf(before[0]), "[Move]before");
  std::vector<std::string> after = Lines(ReadFile(moved / "WendleBusiness.log"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(MessageOf(after[0]), "[Move]after");
}

TEST_F(LogTest, RemovedFolderIsMadeAgainAtNextInitialize) {
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "[Removed]first"), 0);
  LogFlushA();
  fs::remove_all(folder_);
  ASSERT_EQ(LogInitializeA(kModule), 0);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 2, 1, "[Removed]second"), 0);
  LogFlushA();
  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(MessageOf(lines[0]), "[Removed]second");
}

TEST_F(LogTest, LevelThreeLineWritesThePendingLines) {
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "[Pending]progress"), 0);
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 2, 2, "[Pending]skipped"), 0);
  EXPECT_EQ(ReadLog(), "") << "lines of levels 1 and 2 wait in memory";
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 3, 3, "[Pending]failed"), 0);
  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(MessageOf(lines[0]), "[Pending]progress");
  EXPECT_EQ(MessageOf(lines[2]), "[Pending]failed");
}

TEST_F(LogTest, ConcurrentWritersProduceWholeLines) {
  const char* modules[] = {kModule, "OtherModule"};
  constexpr int kThreads = 8;
  constexpr int kLines = 3000;
  std::atomic<bool> done{false};
  // Flushes and initialisations race with the writers, as a host's would.
  std::thread flusher([&] {
    while (!done.load()) {
      LogFlushA();
      LogInitializeA("OtherModule");
    }
  });
  std::vector<std::thread> writers;
  std::string padding(300, 'p');
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        LogOutputA(modules[i % 2], "Worker", t, i % 100 == 0 ? 3 : 1, "[Worker]%d %d %.*s", t, i,
                   (i * 13 + t) % 300, padding.c_str());
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  done.store(true);
  flusher.join();
  LogFlushA();

  for (const char* module : modules) {
    std::vector<int> next(kThreads, module == modules[0] ? 0 : 1);
    for (const std::string& line : Lines(ReadFile(folder_ / (std::string(module) + ".log")))) {
      std::string message = MessageOf(line);
      int t = -1;
      int i = -1;
      int padding_start = 0;
      ASSERT_EQ(std::sscanf(message.c_str(), "[Worker]%d %d %n", &t, &i, &padding_start), 2)
          << line;
      ASSERT_TRUE(t >= 0 && t < kThreads) << line;
      ASSERT_EQ(i, next[t]) << "thread " << t << " in " << module;
      EXPECT_EQ(message.substr(padding_start),
                std::string(static_cast<size_t>((i * 13 + t) % 300), 'p'));
      next[t] += 2;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_GE(next[t], kLines) << module;
  }
}

TEST_F(LogTest, ProcessExitWritesPendingLinesOnce) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EQ(LogOutputA(kModule, "WendleOpt", 1, 1, "[Exit]parent"), 0);
  // The child inherits the parent's pending line but leaves it to the parent.
  // Its own line comes from the same source line as the parent's, whose
  // fields the parent keeps formatted with its own process id.
  EXPECT_EXIT(
      {
        LogOutputA(kModule, "WendleOpt", 1, 1, "[Exit]child");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  LogFlushA();
  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[0]), "[Exit]child");
  EXPECT_EQ(lines[0].find(" [" + std::to_string(getpid()) + "] "), std::string::npos)
      << "the child's line carries the child's process id";
  EXPECT_EQ(MessageOf(lines[1]), "[Exit]parent");
}

TEST_F(LogTest, MalformedCallsAreRefused) {
  for (const char* module : {static_cast<const char*>(nullptr), "", ".", "..", "../escape", "a/b"}) {
    EXPECT_NE(LogInitializeA(module), 0) << (module ? module : "(null)");
    EXPECT_NE(LogOutputA(module, "WendleOpt", 1, 1, "[Bad]module"), 0);
  }
  EXPECT_NE(LogOutputA(kModule, "WendleOpt", 1, 1, nullptr), 0);
  // A value the format cannot convert (a wide character outside the "C"
  // locale) drops the whole line, its prefix too.
  EXPECT_NE(LogOutputA(kModule, "WendleOpt", 2, 1, "[Bad]%ls", L"\u00e9"), 0);
  EXPECT_EQ(LogOutputA(kModule, nullptr, 4, 1, "[Bad]no file"), 0);
  LogFlushA();
  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(MessageOf(lines[0]), "[Bad]no file");
  EXPECT_NE(lines[0].find("] WendleBusiness ?:4 L1 "), std::string::npos) << lines[0];
  EXPECT_FALSE(fs::exists(root_ / "state" / "escape.log"));
}

}  // namespace
