// What the end-to-end tests share: a private cache folder, key store and
// log; the adapter settings file beside this host program; one local server
// that plays both the adapter ("/adapter") and the notice server
// ("/notices"), answering what the test scripts; replies signed with the
// test PKI; and readers for the files the library writes.
#ifndef WENDLE_TESTS_INTEGRATION_END_TO_END_H_
#define WENDLE_TESTS_INTEGRATION_END_TO_END_H_

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "WendleBusiness.h"
#include "http_test_server.h"
#include "test_env.h"
#include "test_pki.h"

namespace wendle::test {

// Names the private folder that host_main.cpp runs this program from.
inline constexpr char kHostDirVariable[] = "WENDLE_INTEGRATION_HOST_DIR";

// One message as the notice server sends it and the cache file holds it,
// valid on every day the tests run.
struct Notice {
  std::string id;
  std::string title;  // UTF-8
};

class EndToEndTest : public testing::Test {
 public:
  EndToEndTest();
  void SetUp() override;
  void TearDown() override;

  TestPki& pki() const { return pki_; }

  // What the adapter and the notice server answer from now on.
  void AnswerAdapter(int status, std::string body);
  void AnswerNotices(int status, std::string body);

  // An adapter reply carrying |url|, |notice_cert| and, when not empty,
  // |new_adapter_cert|, signed by |signer| over their concatenation.
  std::string AdapterReply(const std::string& url, const std::string& notice_cert,
                           const std::string& new_adapter_cert, const PkiCert& signer,
                           const std::string& type_attribute = " type=\"notice\"") const;
  // The adapter reply that configures the notice server at NoticeUrl().
  std::string GoodAdapterReply() const;
  // A notice-server reply; the list is signed by |signer| as it stands.
  std::string NoticeReply(const std::vector<Notice>& notices, const std::string& invalid_ids,
                          const std::string& current_time, const PkiCert& signer) const;
  static std::string NoticeList(const std::vector<Notice>& notices,
                                const std::string& invalid_ids, const std::string& current_time);
  static std::string MsgElements(const std::vector<Notice>& notices);
  static std::string WithSignature(const std::string& list, const PkiCert& signer);

  // The start of the notice-server URL that the adapter hands out.
  std::string NoticeUrl() const { return server_.Url("/notices?uid="); }
  // Stores the configuration through GetConfigFromAdapter.
  void Configure();

  // The requests that reached |path| so far.
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;

  // Files of the cache directory and the adapter settings file.
  std::string CacheDir() const { return root_.Sub("data-home") + "/Tarvel/Wendle"; }
  std::string HeadPath() const { return CacheDir() + "/WendleCacheHead.ini"; }
  std::string CachePath() const { return CacheDir() + "/WendleCacheData.xml"; }
  const std::string& QuillanePath() const { return quillane_path_; }
  // A value of an INI file, "" when it is not there.
  static std::string IniValue(const std::string& path, const std::string& section,
                              const std::string& key);
  // Writes the cache file with |notices|, as the library writes it.
  void WriteCacheFile(const std::vector<Notice>& notices) const;
  // The cached messages valid today, as the host gets them: id and title
  // in the system code page.
  std::vector<std::pair<std::string, std::string>> HostMessages() const;

  static std::string Today();

 protected:
  TestPki& pki_;
  TempDir root_;
  LogCapture log_;
  ScopedEnvVar data_home_;
  ScopedEnvVar softkey_dir_;
  ScopedEnvVar component_;
  SoftKeyStore store_;
  std::string quillane_path_;

 private:
  // Read by the server's handlers: they outlive the server.
  mutable std::mutex mutex_;
  std::pair<int, std::string> adapter_answer_{404, ""};
  std::pair<int, std::string> notice_answer_{404, ""};

 protected:
  HttpTestServer server_;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_INTEGRATION_END_TO_END_H_
