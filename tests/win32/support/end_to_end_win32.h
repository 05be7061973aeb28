// What the Windows end-to-end tests share: WendleBusiness.dll loaded by its
// decorated exports; the certificate component created by COM from its
// registration (regsvr32) over a private copy of the test PKI's key store;
// the system's own per-user cache folder and the settings file beside this
// program (so these tests run one at a time); one Winsock server on
// 127.0.0.1 playing the adapter ("/adapter") and the notice server
// ("/notices"); replies signed by the test PKI's keys; readers for the
// files the library writes.
#ifndef WENDLE_TESTS_WIN32_SUPPORT_END_TO_END_WIN32_H_
#define WENDLE_TESTS_WIN32_SUPPORT_END_TO_END_WIN32_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "WendleBusiness.h"
#include "loopback_http_server.h"
#include "test_env.h"
#include "test_pki_files.h"
#include "wendle_dll.h"

namespace wendle::test {

struct Notice {
  std::string id;
  std::string title;  // UTF-8
};

// A port of 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }
  std::string Url(const std::string& path_and_query) const;

 private:
  std::uintptr_t socket_;
  int port_ = 0;
};

class WindowsEndToEndTest : public testing::Test {
 public:
  WindowsEndToEndTest();
  void SetUp() override;
  void TearDown() override;

  // The test PKI's certificates.
  static PkiFile adapter() { return PkiFile("adapter"); }
  static PkiFile notice() { return PkiFile("notice"); }

  // The five functions, through the DLL's decorated exports.
  int GetConfigFromAdapter(const char* key_id) const { return dll_.GetConfigFromAdapter(key_id); }
  int GetMsgListFromMsgServer(char* server_time) const {
    return dll_.GetMsgListFromMsgServer(server_time);
  }
  int DeleteMsgFromCacheFile(const char* id) const { return dll_.DeleteMsgFromCacheFile(id); }

  void AnswerAdapter(int status, std::string body) { server_.Answer("/adapter", status, std::move(body)); }
  void AnswerNotices(int status, std::string body) { server_.Answer("/notices", status, std::move(body)); }

  // An adapter reply carrying |url|, |notice_cert| and, when not empty,
  // |new_adapter_cert|, signed by |signer| over their concatenation.
  std::string AdapterReply(const std::string& url, const std::string& notice_cert,
                           const std::string& new_adapter_cert, const PkiFile& signer,
                           const std::string& type_attribute = " type=\"notice\"") const;
  std::string GoodAdapterReply() const;
  std::string NoticeReply(const std::vector<Notice>& notices, const std::string& invalid_ids,
                          const std::string& current_time, const PkiFile& signer) const;
  static std::string NoticeList(const std::vector<Notice>& notices,
                                const std::string& invalid_ids, const std::string& current_time);
  static std::string MsgElements(const std::vector<Notice>& notices);
  static std::string WithSignature(const std::string& list, const PkiFile& signer);

  std::string NoticeUrl() const { return server_.Url("/notices?uid="); }
  // Stores the configuration through GetConfigFromAdapter.
  void Configure();

  std::vector<LoopbackRequest> RequestsTo(const std::string& path) const {
    return server_.RequestsTo(path);
  }

  // Puts the test PKI's certificate |cert| into the key store as
  // devices/<device>/certs/<name>.pem.
  void AddUserCert(const std::string& device, const std::string& name, const PkiFile& cert) const;
  const std::string& store_dir() const { return store_dir_; }

  // The system's per-user cache folder (version 6: LocalLow), with "\".
  static std::string CacheDir();
  static std::string HeadPath() { return CacheDir() + "WendleCacheHead.ini"; }
  static std::string CachePath() { return CacheDir() + "WendleCacheData.xml"; }
  const std::string& QuillanePath() const { return quillane_path_; }
  static std::string IniValue(const std::string& path, const std::string& section,
                              const std::string& key);
  void WriteCacheFile(const std::vector<Notice>& notices) const;
  // The cached messages valid today as the host gets them: id and title in
  // the system code page.
  std::vector<std::pair<std::string, std::string>> HostMessages() const;
  static std::string Today();

 protected:
  TempDir root_;
  LogCapture log_;
  std::string store_dir_;
  ScopedEnvVar softkey_dir_;
  std::string quillane_path_;
  WendleDll dll_;
  LoopbackHttpServer server_;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_WIN32_SUPPORT_END_TO_END_WIN32_H_
