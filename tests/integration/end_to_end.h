// The fixture of the end-to-end tests, one for Linux and Windows, so that one
// source of each test runs on both: the five exported functions as a host
// calls them; a private key store of the test PKI for the software
// certificate component and a private log; the cache folder and the adapter
// settings file beside this host program; one local server on 127.0.0.1
// that plays both the adapter ("/adapter") and the notice server
// ("/notices"), answering what the test scripts; replies signed by the test
// PKI's keys; and readers for the files the library writes.
//
// What differs by system is the fixture's, in end_to_end_posix.cpp and
// tests/win32/support/end_to_end_win32.cpp (end_to_end.cpp holds what both
// share):
// - Linux: libWendleBusiness.so linked; the component runtime loads the
//   software component over a key store written from a test PKI made at
//   test time; the cache folder under a private XDG_DATA_HOME; a cpp-httplib
//   server.
// - Windows: WendleBusiness.dll loaded by its decorated exports; COM creates
//   the registered component over a copy of the key store of the test PKI
//   made by OpenSSL on the build machine; the system's own per-user cache
//   folder (so these tests run one at a time); a Winsock server.
#ifndef WENDLE_TESTS_INTEGRATION_END_TO_END_H_
#define WENDLE_TESTS_INTEGRATION_END_TO_END_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "WendleBusiness.h"
#include "test_env.h"

#if defined(_WIN32)
#include "loopback_http_server.h"
#include "test_pki_files.h"
#include "wendle_dll.h"
#else
#include <mutex>

#include "http_test_server.h"
#include "test_pki.h"
#endif

namespace wendle::test {

#if defined(_WIN32)
using ServerRequest = LoopbackRequest;
#else
using ServerRequest = RecordedRequest;
// Names the private folder that host_main.cpp runs this program from.
inline constexpr char kHostDirVariable[] = "WENDLE_INTEGRATION_HOST_DIR";
#endif

// One message as the notice server sends it and the cache file holds it,
// valid on every day the tests run.
struct Notice {
  std::string id;
  std::string title;  // UTF-8
};

class EndToEndTest : public testing::Test {
 public:
  EndToEndTest();
  ~EndToEndTest() override;
  void SetUp() override;
  void TearDown() override;

  // The five functions, as the host calls them.
  int GetConfigFromAdapter(const char* key_id) const;
  int GetMsgListFromMsgServer(char* server_time) const;
  int GetMsgContentFromCacheFile(_MsgList_*& list) const;
  void ReleaseMsgContentMemory(_MsgList_* list) const;
  int DeleteMsgFromCacheFile(const char* id) const;

  TestPki& pki() const { return pki_; }
  // Puts |cert| (with its key) into the key store as certificate |name| of
  // |device|.
  void AddUserCert(const std::string& device, const std::string& name, const PkiCert& cert);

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

  // "http://127.0.0.1:<port>" + |path_and_query| of the local server.
  std::string ServerUrl(const std::string& path_and_query) const;
  // The start of the notice-server URL that the adapter hands out.
  std::string NoticeUrl() const { return ServerUrl("/notices?uid="); }
  // Stores the configuration through GetConfigFromAdapter.
  void Configure();

  // The requests that reached |path| so far.
  std::vector<ServerRequest> RequestsTo(const std::string& path) const;

  // The cache directory with its trailing separator, the files in it, and
  // the adapter settings file.
  std::string CacheDir() const;
  std::string HeadPath() const { return CacheDir() + "WendleCacheHead.ini"; }
  std::string CachePath() const { return CacheDir() + "WendleCacheData.xml"; }
  const std::string& QuillanePath() const { return quillane_path_; }
  // A value of an INI file, "" when it is not there.
  static std::string IniValue(const std::string& path, const std::string& section,
                              const std::string& key);
  // Writes the cache file with |notices|, as the library writes it.
  void WriteCacheFile(const std::vector<Notice>& notices) const;
  // The cached messages valid today, as the host gets them: id and title
  // in the system code page.
  std::vector<std::pair<std::string, std::string>> HostMessages() const;
  // The identity of the file at |path| on its volume (the same unless the
  // file was replaced); false when it cannot be had.
  static bool FileIdentity(const std::string& path, std::uint64_t* id);

  // Today's local date, as the library's clock gives it.
  static std::string Today();

 protected:
  TestPki& pki_;
  TempDir root_;
  LogCapture log_;
  std::string quillane_path_;

 private:
#if defined(_WIN32)
  std::string store_dir_;
  ScopedEnvVar softkey_dir_;
  WendleDll dll_;

 protected:
  LoopbackHttpServer server_;
#else
  ScopedEnvVar data_home_;
  ScopedEnvVar softkey_dir_;
  ScopedEnvVar component_;
  SoftKeyStore store_;
  // Read by the server's handlers: they outlive the server.
  mutable std::mutex mutex_;
  std::pair<int, std::string> adapter_answer_{404, ""};
  std::pair<int, std::string> notice_answer_{404, ""};

 protected:
  HttpTestServer server_;
#endif
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_INTEGRATION_END_TO_END_H_
