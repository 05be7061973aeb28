// A small HTTP/1.1 server on 127.0.0.1 over Winsock, for the Windows tests
// (cpp-httplib's Debian build is Linux-only). It answers GET requests by
// path with the status and body the test set, one request per connection,
// each connection on its own thread (a client that stops reading a long
// reply holds up no other), and records every request's target and
// headers.
//
//   LoopbackHttpServer server;
//   server.Answer("/adapter", 200, "<res>...</res>");
//   ASSERT_TRUE(server.Start());
//   std::string url = server.Url("/adapter");
#ifndef WENDLE_TESTS_WIN32_SUPPORT_LOOPBACK_HTTP_SERVER_H_
#define WENDLE_TESTS_WIN32_SUPPORT_LOOPBACK_HTTP_SERVER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wendle::test {

struct LoopbackRequest {
  std::string target;  // path and query as sent
  std::string path;    // target up to "?"
  std::map<std::string, std::string> headers;  // names in lower case

  // The value of header |name| (in any case), or "" when it did not come.
  std::string Header(const std::string& name) const;
};

// A port of 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  // 0 when no port could be bound.
  int port() const { return port_; }
  std::string Url(const std::string& path_and_query) const;

 private:
  std::uintptr_t socket_;
  int port_ = 0;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();  // stops the server
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Listens on an ephemeral port of 127.0.0.1. False when it cannot.
  bool Start();
  void Stop();

  // What a GET of |path| (without query) gets; unknown paths get 404.
  // (A server that trickles its reply: trickling_server.h.)
  void Answer(const std::string& path, int status, std::string body);

  // "http://127.0.0.1:<port>" + path_and_query
  std::string Url(const std::string& path_and_query) const;
  std::vector<LoopbackRequest> Requests() const;
  std::vector<LoopbackRequest> RequestsTo(const std::string& path) const;

 private:
  void Serve();
  void HandleConnection(std::uintptr_t connection);

  bool started_ = false;
  std::uintptr_t listener_;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::thread> workers_;  // one per connection, used by Serve()
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  struct Reply {
    int status;
    std::string body;
  };
  std::map<std::string, Reply> answers_;
  std::vector<LoopbackRequest> requests_;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_WIN32_SUPPORT_LOOPBACK_HTTP_SERVER_H_
