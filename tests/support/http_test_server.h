// A local HTTP or HTTPS server for tests, on 127.0.0.1 at a port the system
// picks, serving from a background thread.
//
//   wendle::test::HttpTestServer server;
//   server.server().Get("/adapter", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("<res/>", "text/xml");
//   });
//   ASSERT_TRUE(server.Start());
//   ... request server.Url("/adapter") ...
//   EXPECT_EQ(server.Requests().at(0).Header("CertHash"), "...");
//
// Register every handler before Start(): cpp-httplib reads its handler
// tables from its worker threads without a lock. The server records each
// request it receives through its pre-routing handler, so do not replace
// that one. cpp-httplib 0.11 drops a request header whose value is empty,
// so such a header is not recorded
// (RawRecordingServer below keeps it). The destructor stops the server and waits for handlers still
// running (keep sleeping handlers short).
//
// Header-only, because cpp-httplib's Debian build is a compiled library
// whose classes change layout with its build switches: a test target that
// includes this header must link the pkg-config module "cpp-httplib"
//   pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
//   target_link_libraries(my_test PRIVATE PkgConfig::HTTPLIB)
// which brings those switches (CPPHTTPLIB_OPENSSL_SUPPORT among them).
#ifndef WENDLE_TESTS_SUPPORT_HTTP_TEST_SERVER_H_
#define WENDLE_TESTS_SUPPORT_HTTP_TEST_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#error "Link the pkg-config module cpp-httplib (PkgConfig::HTTPLIB); see http_test_server.h"
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace wendle::test {

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query, or a whole URL through a proxy
  std::string path;    // the target's path, percent-decoded
  httplib::Params params;    // the query, decoded
  httplib::Headers headers;  // names compared case-insensitively

  // The first value of header |name|, or "" when it did not come.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
  size_t HeaderCount(const std::string& name) const { return headers.count(name); }
};

class HttpTestServer {
 public:
  // A plain HTTP server.
  HttpTestServer() : HttpTestServer(std::make_unique<httplib::Server>(), "http") {}

  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  virtual ~HttpTestServer() { Stop(); }

  // Where handlers are registered, before Start().
  httplib::Server& server() { return *server_; }

  // Binds 127.0.0.1 at a free port and starts serving. Returns false when
  // the server could not be set up (for HTTPS: unreadable certificate or
  // key) or could not bind. A server starts once: later calls return what
  // the first one did.
  bool Start() {
    if (start_called_) return started_;
    start_called_ = true;
    if (!server_->is_valid()) return false;
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] {
      server_->listen_after_bind();
      finished_ = true;
    });
    // stop() does nothing until the accept loop runs, so wait for it.
    while (!server_->is_running() && !finished_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    started_ = server_->is_running();
    return started_;
  }

  // Stops serving and waits for the server's threads. Also done by the
  // destructor.
  void Stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

  // The port after a successful Start(), else 0.
  int port() const { return started_ ? port_ : 0; }
  // "http://127.0.0.1:<port>" (or https), without a trailing slash.
  std::string BaseUrl() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port());
  }
  // BaseUrl() followed by |path_and_query|, which starts with "/".
  std::string Url(std::string_view path_and_query) const {
    return BaseUrl() + std::string(path_and_query);
  }

  // Every request received so far, oldest first.
  std::vector<RecordedRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 protected:
  HttpTestServer(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)) {
    // A client that keeps its connection open holds a worker only briefly,
    // so stopping never waits long for one.
    server_->set_keep_alive_timeout(1);
    server_->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response&) {
          RecordedRequest recorded;
          recorded.method = req.method;
          recorded.target = req.target;
          recorded.path = req.path;
          recorded.params = req.params;
          recorded.headers = req.headers;
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(std::move(recorded));
          return httplib::Server::HandlerResponse::Unhandled;
        });
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  bool start_called_ = false;
  bool started_ = false;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// The same over TLS, with a server certificate and key from PEM files
// (see tls_test_certs.h for making them).
class HttpsTestServer : public HttpTestServer {
 public:
  HttpsTestServer(const std::string& cert_pem_path, const std::string& key_pem_path)
      : HttpTestServer(std::make_unique<httplib::SSLServer>(cert_pem_path.c_str(),
                                                            key_pem_path.c_str()),
                       "https") {}
};

// A port on 127.0.0.1, bound for as long as the object lives (so no one else
// takes it).
class LoopbackPort {
 public:
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }

  // 0 when no port could be bound.
  int port() const { return port_; }
  std::string Url(std::string_view path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path_and_query);
  }

 protected:
  // With |listening|, the port takes connections into the system's queue.
  explicit LoopbackPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        (!listening || ::listen(fd_, 16) == 0) &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that refuses connections: bound but never listening.
class RefusingPort : public LoopbackPort {
 public:
  RefusingPort() : LoopbackPort(false) {}
};

// A server that takes connections and never answers: it listens but never
// accepts, so the system completes each connection and keeps what the
// client sends, and no reply ever comes.
class SilentPort : public LoopbackPort {
 public:
  SilentPort() : LoopbackPort(true) {}
};

// A server that keeps each request's head exactly as it came (request line
// and header lines, up to the blank line), for what cpp-httplib leaves out of
// its parsed headers, and answers each with "200 OK" and the body "ok". One
// request per connection, served one at a time from a background thread.
class RawRecordingServer : public LoopbackPort {
 public:
  RawRecordingServer() : LoopbackPort(true) {
    if (port() != 0) thread_ = std::thread([this] { Serve(); });
  }
  ~RawRecordingServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // Every request head received so far, oldest first.
  std::vector<std::string> Heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

 private:
  // Waits up to 100 ms for |fd| to become readable.
  static bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 100) == 1;
  }

  void Serve() {
    while (!stop_) {
      if (!Readable(fd())) continue;
      int connection = ::accept4(fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string head;
      char buffer[4096];
      size_t end = std::string::npos;
      while (!stop_ && end == std::string::npos) {
        if (!Readable(connection)) continue;
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
        end = head.find("\r\n\r\n");
      }
      if (end != std::string::npos) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          heads_.push_back(head.substr(0, end + 2));
        }
        static constexpr char kReply[] =
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        (void)::send(connection, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
      }
      ::close(connection);
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_HTTP_TEST_SERVER_H_
