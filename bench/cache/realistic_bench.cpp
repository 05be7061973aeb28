// The exported functions on realistic caches: every notice valid today, a
// Chinese title and about 200 bytes of mostly Chinese content, as notice
// servers send them. Each case is repeated (at least 15 times) and reported
// as medians, against baselines measured in the same run on the same file:
//
//   host_read      GetMsgContentFromCacheFile + ReleaseMsgContentMemory
//                  against TinyXML's LoadFile of the cache
//   delete_one     DeleteMsgFromCacheFile of one cached id
//                  against LoadFile + SaveFile of the cache
//   fetch_1000     GetMsgListFromMsgServer of 1,000 new notices from a local
//                  notice server, against the bare fetch (a libcurl GET of
//                  the same reply, TinyXML's Parse of it and one OpenSSL
//                  verification of its signature) and against the bare
//                  fetch plus LoadFile + SaveFile of the cache
//
// Times are given by the wall clock and by the CPU time of the calling
// thread; on a busy machine the second is the steadier ratio.
//
// The timing of an exported call includes all it does: the log's start, the
// cache directory lookup, reading, converting, logging, building and
// freeing the list, writing atomically. Peak memory is measured once per
// case in a fresh process (this program run again), as the growth of its
// peak resident size over what it held before the call, next to the same
// growth for TinyXML's LoadFile of the same file and the file's size.
#include "realistic_bench.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "WendleBusiness.h"
#include "cache/cache_document.h"
#include "cache/cache_writer.h"
#include "http_test_server.h"
#include "test_pki.h"
#include "zandor_log.h"

namespace wendle::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The CPU time of the calling thread, in milliseconds: what the exported
// call costs on this thread (user and system), without the time it waits
// for the disk or for other processes of a busy machine.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall and CPU times of repeated runs of one operation.
struct Series {
  std::vector<double> wall;
  std::vector<double> cpu;

  template <typename Run>
  void Time(Run&& run) {
    Clock::time_point start = Clock::now();
    double cpu_start = ThreadCpuMs();
    run();
    cpu.push_back(ThreadCpuMs() - cpu_start);
    wall.push_back(Ms(Clock::now() - start));
  }
};

// Medians of a series, or a sum of them.
struct Medians {
  double wall = 0;
  double cpu = 0;
  Medians() = default;
  explicit Medians(const Series& series) : wall(Median(series.wall)), cpu(Median(series.cpu)) {}
  Medians operator+(const Medians& other) const {
    Medians sum;
    sum.wall = wall + other.wall;
    sum.cpu = cpu + other.cpu;
    return sum;
  }
};

void WriteWhole(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void UseLevel(int level) {
  setenv("ZANDOR_LOG_LEVEL", std::to_string(level).c_str(), 1);
  LogInitializeA("WendleBusiness");  // takes the changed setting
}

// A notice as notice servers send them: a Chinese title, about 200 bytes of
// content in Chinese with a little ASCII, valid on every day the bench runs.
MsgItem RealisticItem(const std::string& prefix, int i) {
  char id[48];
  std::snprintf(id, sizeof id, "%s%07d", prefix.c_str(), i);
  std::string n = std::to_string(i);
  // "系统维护通知 第 i 号"
  std::string title = "\xE7\xB3\xBB\xE7\xBB\x9F\xE7\xBB\xB4\xE6\x8A\xA4\xE9\x80\x9A\xE7\x9F\xA5 "
                      "\xE7\xAC\xAC " + n + " \xE5\x8F\xB7";
  // "尊敬的用户：证书服务将于本周末进行升级维护，期间可能无法登录。请在有效期结束前更新您的证书。"
  std::string content =
      "\xE5\xB0\x8A\xE6\x95\xAC\xE7\x9A\x84\xE7\x94\xA8\xE6\x88\xB7\xEF\xBC\x9A\xE8\xAF\x81"
      "\xE4\xB9\xA6\xE6\x9C\x8D\xE5\x8A\xA1\xE5\xB0\x86\xE4\xBA\x8E\xE6\x9C\xAC\xE5\x91\xA8"
      "\xE6\x9C\xAB\xE8\xBF\x9B\xE8\xA1\x8C\xE5\x8D\x87\xE7\xBA\xA7\xE7\xBB\xB4\xE6\x8A\xA4"
      "\xEF\xBC\x8C\xE6\x9C\x9F\xE9\x97\xB4\xE5\x8F\xAF\xE8\x83\xBD\xE6\x97\xA0\xE6\xB3\x95"
      "\xE7\x99\xBB\xE5\xBD\x95\xE3\x80\x82\xE8\xAF\xB7\xE5\x9C\xA8\xE6\x9C\x89\xE6\x95\x88"
      "\xE6\x9C\x9F\xE7\xBB\x93\xE6\x9D\x9F\xE5\x89\x8D\xE6\x9B\xB4\xE6\x96\xB0\xE6\x82\xA8"
      "\xE7\x9A\x84\xE8\xAF\x81\xE4\xB9\xA6\xE3\x80\x82 No. " + n + " (KEY-0001)";
  return MsgItem{id, title, content, "https://notice.example.test/msg/" + n, "2024-01-01",
                 "2999-12-31"};
}

// The cache file of |count| realistic notices, laid out as the writer lays
// it out.
std::string RealisticCacheBytes(int count) {
  return CacheFileBytesOf(count, [](int i) { return RealisticItem("N", i); });
}

// One row of the closing table.
struct Row {
  std::string name;
  int level;
  int count;
  Medians op;
  std::vector<std::pair<std::string, Medians>> baselines;
  long peak_kb = -1;                                           // growth of the op
  long baseline_peak_kb = -1;                                  // growth of LoadFile
  long file_kb = 0;
};

std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1L;
}

// The growth of the peak resident size (KiB) of one operation, measured in a
// fresh process (this program again, with "--realistic-peak=<op>" and
// |path|) so that no heap left over from earlier cases hides or adds to it.
// The process inherits the environment: the data folder, the key store, the
// log level. -1 when it cannot be measured.
long PeakGrowthKb(const char* op, const std::string& path) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    std::string arg = std::string("--realistic-peak=") + op;
    ::execl("/proc/self/exe", "bench_cache", arg.c_str(), path.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
  return std::atol(out.c_str());
}

size_t CurlCollect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The folders and files of one run: the per-user data folder, the log, the
// key store, the test PKI, a local notice server.
class Bench {
 public:
  explicit Bench(const fs::path& root)
      : root_(root),
        pki_(test::TestPki::Get()),
        store_((root / "softkey").string()) {
    setenv("XDG_DATA_HOME", (root / "data-home").c_str(), 1);
    setenv("WENDLE_SOFTKEY_DIR", store_.dir().c_str(), 1);
    unsetenv("WENDLE_CERT_COMPONENT");
    store_.AddStandardUser(pki_);
    cache_dir_ = root / "data-home" / "Tarvel" / "Wendle";
    fs::create_directories(cache_dir_);
    server_.server().Get("/notices", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply_, "text/xml");
    });
  }

  fs::path CachePath() const { return cache_dir_ / "WendleCacheData.xml"; }
  fs::path HeadPath() const { return cache_dir_ / "WendleCacheHead.ini"; }

  void RunHostCases(int repetitions) {
    for (int count : {1000, 10000, 100000}) {
      const std::string original = RealisticCacheBytes(count);
      const long file_kb = static_cast<long>(original.size() / 1024);
      for (int level : {1, 3}) {
        UseLevel(level);
        WriteWhole(CachePath(), original);
        const std::string path = CachePath().string();
        auto load = [&] {
          TiXmlDocument doc(path);
          doc.LoadFile();
        };
        auto read = [] {
          _MsgList_* head = nullptr;
          if (GetMsgContentFromCacheFile(head) == 0) ReleaseMsgContentMemory(head);
        };
        Series op, base;
        for (int r = 0; r < repetitions; ++r) {
          base.Time(load);
          op.Time(read);
        }
        Row row{"host_read", level, count, Medians(op), {{"LoadFile", Medians(base)}}};
        row.peak_kb = PeakGrowthKb("host_read", path);
        row.baseline_peak_kb = PeakGrowthKb("LoadFile", path);
        row.file_kb = file_kb;
        Rows().push_back(row);

        // One cached id, from the middle of the file.
        const std::string id = RealisticItem("N", count / 2).id;
        Series del, load_save;
        const std::string saved = (root_ / "saved.xml").string();
        for (int r = 0; r < repetitions; ++r) {
          load_save.Time([&] {
            TiXmlDocument doc(path);
            doc.LoadFile();
            doc.SaveFile(saved);
          });
          del.Time([&] { DeleteMsgFromCacheFile(id.c_str()); });
          WriteWhole(CachePath(), original);
        }
        Rows().push_back(
            {"delete_one", level, count, Medians(del), {{"Load+Save", Medians(load_save)}}});
      }
    }
    LogFlushA();
  }

  void RunFetchCases(int repetitions, const std::vector<int>& counts) {
    if (!server_.Start()) {
      std::fprintf(stderr, "the local notice server did not start\n");
      return;
    }
    // 1,000 new notices, signed by the notice server's certificate.
    std::string list = "<msglist type=\"notice\" currentTime=\"2026-12-23 10:00:00\">\n";
    for (int i = 0; i < 1000; ++i) {
      MsgItem item = RealisticItem("F", i);
      list += "<msg><id>" + item.id + "</id><title>" + item.title + "</title><content>" +
              item.content + "</content><url>" + item.url + "</url><startDate>" +
              item.startDate + "</startDate><endDate>" + item.endDate + "</endDate></msg>";
    }
    list += "\n</msglist>";
    const test::PkiCert& signer = pki_.notice();
    reply_ = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + list + "<signValue>" +
             signer.Sign(list) + "</signValue></res>\n";
    const std::string url = server_.Url("/notices?uid=");
    // The configuration GetConfigFromAdapter would have stored; no day record.
    const std::string head = "[AdapterCacheData]\nNoticeServerURL=" + url +
                             "\nNoticeServerCert=" + signer.Base64() +
                             "\nCertUniqueID=" + test::kStandardUniqueId + "\n";

    for (int count : counts) {
      const std::string original = count == 0 ? std::string() : RealisticCacheBytes(count);
      const std::string path = CachePath().string();
      const std::string saved = (root_ / "saved.xml").string();
      for (int level : {1, 3}) {
        UseLevel(level);
        auto restore = [&] {
          WriteWhole(HeadPath(), head);
          std::error_code ec;
          if (count == 0) {
            fs::remove(CachePath(), ec);
          } else {
            WriteWhole(CachePath(), original);
          }
        };
        auto fetch = [&] {
          char server_time[WENDLE_SERVER_TIME_BUFFER_SIZE];
          if (GetMsgListFromMsgServer(server_time) != 0) {
            std::fprintf(stderr, "fetch_1000 failed\n");
          }
        };
        Series op, bare, load_save;
        for (int r = 0; r < repetitions; ++r) {
          restore();
          bare.Time([&] { BareFetch(url, signer); });
          load_save.Time([&] {
            if (count == 0) return;
            TiXmlDocument doc(path);
            doc.LoadFile();
            doc.SaveFile(saved);
          });
          op.Time(fetch);
        }
        restore();
        Row row{"fetch_1000", level, count, Medians(op),
                {{"bare fetch", Medians(bare)},
                 {"bare+Load+Save", Medians(bare) + Medians(load_save)}}};
        row.peak_kb = PeakGrowthKb("fetch", path);
        if (count != 0) row.baseline_peak_kb = PeakGrowthKb("LoadFile", path);
        restore();
        row.file_kb = static_cast<long>(original.size() / 1024);
        Rows().push_back(row);
      }
    }
    LogFlushA();
  }

 private:
  // What the library's fetch does at the least: one GET, one parse, one
  // signature verification of the signed list.
  void BareFetch(const std::string& url, const test::PkiCert& signer) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlCollect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    TiXmlDocument doc;
    doc.Parse(body.c_str());
    size_t begin = body.find("<msglist");
    size_t end = body.rfind("</msglist>");
    const TiXmlElement* res = doc.FirstChildElement("res");
    const TiXmlElement* sign = res != nullptr ? res->FirstChildElement("signValue") : nullptr;
    if (begin == std::string::npos || end == std::string::npos || sign == nullptr ||
        sign->GetText() == nullptr) {
      std::fprintf(stderr, "bare fetch: unexpected reply\n");
      return;
    }
    std::string signed_bytes = body.substr(begin, end + 10 - begin);
    std::string signature = test::Base64Decode(sign->GetText());
    EVP_PKEY* key = X509_get0_pubkey(signer.get());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    int ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
             EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                              signature.size(),
                              reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                              signed_bytes.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) std::fprintf(stderr, "bare fetch: the signature did not verify\n");
  }

  fs::path root_;
  test::TestPki& pki_;
  test::SoftKeyStore store_;
  fs::path cache_dir_;
  std::string reply_;
  test::HttpTestServer server_;
};

// Each baseline as "name wall-ms (wall ratio, cpu ratio)": the ratios of
// the operation's medians to the baseline's, by wall-clock time and by the
// thread's CPU time.
void PrintRows() {
  std::printf("\n%-11s %5s %7s %17s  %-52s %s\n", "operation", "level", "msgs", "op ms (cpu ms)",
              "baseline: median ms (ratio, cpu ratio)", "peak KiB (LoadFile peak, file)");
  for (const Row& row : Rows()) {
    std::string baselines;
    for (const auto& [name, base] : row.baselines) {
      char part[128];
      std::snprintf(part, sizeof part, "%s %.1f (%.2f, cpu %.2f)  ", name.c_str(), base.wall,
                    base.wall > 0 ? row.op.wall / base.wall : 0.0,
                    base.cpu > 0 ? row.op.cpu / base.cpu : 0.0);
      baselines += part;
    }
    std::string peak;
    if (row.peak_kb >= 0) {
      peak = std::to_string(row.peak_kb);
      if (row.baseline_peak_kb >= 0) peak += " (" + std::to_string(row.baseline_peak_kb) + ", " +
                                            std::to_string(row.file_kb) + ")";
    }
    char op[48];
    std::snprintf(op, sizeof op, "%.2f (%.2f)", row.op.wall, row.op.cpu);
    std::printf("%-11s %5d %7d %17s  %-52s %s\n", row.name.c_str(), row.level, row.count, op,
                baselines.c_str(), peak.c_str());
  }
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 1) load[0] = -1;
  std::printf("medians; cores: %ld; load average at the end: %.1f\n",
              ::sysconf(_SC_NPROCESSORS_ONLN), load[0]);
}

}  // namespace

int WriteRealisticCache(int count, const std::string& path) {
  WriteWhole(path, RealisticCacheBytes(count));
  return 0;
}

int RunPeakChild(const std::string& op, const std::string& path) {
  auto run = [&]() -> bool {
    if (op == "LoadFile") {
      TiXmlDocument doc(path);
      doc.LoadFile();
      return true;
    }
    if (op == "host_read") {
      _MsgList_* head = nullptr;
      if (GetMsgContentFromCacheFile(head) != 0) return false;
      ReleaseMsgContentMemory(head);
      return true;
    }
    if (op == "fetch") {
      char server_time[WENDLE_SERVER_TIME_BUFFER_SIZE];
      return GetMsgListFromMsgServer(server_time) == 0;
    }
    return false;
  };
  long before = StatusKb("VmRSS:");
  if (!run()) return 1;
  long peak = StatusKb("VmHWM:");
  std::printf("%ld\n", peak - before);
  return 0;
}

int RunRealisticBench(const std::string& folder, int repetitions, const std::string& cases,
                      const std::vector<int>& fetch_counts) {
  Bench bench(fs::path(folder) / "realistic");
  if (cases != "fetch") bench.RunHostCases(repetitions);
  if (cases != "host") {
    bench.RunFetchCases(repetitions,
                        fetch_counts.empty() ? std::vector<int>{0, 10000, 100000} : fetch_counts);
  }
  PrintRows();
  return 0;
}

std::string CacheFileBytesOf(int count, const std::function<MsgItem(int)>& item) {
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
  auto* res = new TiXmlElement("res");
  doc.LinkEndChild(res);
  auto* msglist = new TiXmlElement("msglist");
  res->LinkEndChild(msglist);
  for (int i = 0; i < count; ++i) {
    auto* msg = new TiXmlElement("msg");
    InsertOneNewMsgNodeData(item(i), msg);
    msglist->LinkEndChild(msg);
  }
  return XmlDocumentBytes(doc, false);
}

}  // namespace wendle::bench
