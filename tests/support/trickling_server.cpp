#include "trickling_server.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace wendle::test {
namespace {

#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket socket) { ::closesocket(socket); }
constexpr int kSendFlags = 0;
constexpr int kShutSend = SD_SEND;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket socket) { ::close(socket); }
constexpr int kSendFlags = MSG_NOSIGNAL;  // a client gone is a failed send, not a signal
constexpr int kShutSend = SHUT_WR;
#endif

// Bounds what one request may send before its head ends.
constexpr size_t kMaxRequestBytes = 64 * 1024;
// How often waits look at whether the server stops.
constexpr int kSliceMs = 50;

// Waits up to |ms| for |socket| to become readable.
bool Readable(Socket socket, int ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return ::select(static_cast<int>(socket) + 1, &readable, nullptr, nullptr, &wait) == 1;
}

}  // namespace

struct TricklingServer::State {
  explicit State(Trickle t) : trickle(t) {}

  // Waits |ms|; true when the reply must stop before then: the client went
  // away (it sends nothing after its request, so anything readable is its
  // end) or the server stops.
  bool ClientGoneWithin(Socket connection, int ms) const {
    for (int waited = 0; waited < ms; waited += kSliceMs) {
      if (stopping) return true;
      if (Readable(connection, std::min(kSliceMs, ms - waited))) {
        char scrap[512];
        if (::recv(connection, scrap, sizeof scrap, 0) <= 0) return true;
      }
    }
    return stopping;
  }

  void Serve(Socket connection) {
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
      if (stopping || received.size() > kMaxRequestBytes) return;
      if (!Readable(connection, kSliceMs)) continue;
      const int n = static_cast<int>(::recv(connection, buffer, sizeof buffer, 0));
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
    ++requests;

    const bool endless = trickle.end == TrickleEnd::kNever;
    const long announced = trickle.end == TrickleEnd::kCloses ? trickle.body_bytes
                           : endless ? 1000 * 1000   // never reached
                                     : 2L * trickle.body_bytes;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                             std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
    std::string trickled;
    if (trickle.head_too) {
      trickled = head;
    } else if (::send(connection, head.data(), static_cast<int>(head.size()), kSendFlags) !=
               static_cast<int>(head.size())) {
      return;
    }
    trickled.append(static_cast<size_t>(trickle.body_bytes), 'x');
    for (size_t sent = 0; endless || sent < trickled.size(); ++sent) {
      if (ClientGoneWithin(connection, trickle.byte_delay_ms)) return;
      const char byte = sent < trickled.size() ? trickled[sent] : 'x';
      if (!endless && sent + 1 == trickled.size()) ++completed;
      if (::send(connection, &byte, 1, kSendFlags) != 1) return;
    }
    if (trickle.end == TrickleEnd::kStaysOpen) {
      while (!ClientGoneWithin(connection, 1000)) {
      }
    }
    ::shutdown(connection, kShutSend);
  }

  void Accept() {
    while (!stopping) {
      if (!Readable(listener, kSliceMs)) continue;
      Socket connection = ::accept(listener, nullptr, nullptr);
      if (connection == kNoSocket) continue;
      std::lock_guard<std::mutex> lock(mutex);
      workers.emplace_back([this, connection] {
        Serve(connection);
        CloseSocket(connection);
      });
    }
  }

  const Trickle trickle;
  Socket listener = kNoSocket;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> requests{0};
  std::atomic<int> completed{0};
  std::thread acceptor;
  std::mutex mutex;
  std::vector<std::thread> workers;
};

TricklingServer::TricklingServer(Trickle trickle) : state_(std::make_unique<State>(trickle)) {
#if defined(_WIN32)
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
}

TricklingServer::~TricklingServer() {
  Stop();
#if defined(_WIN32)
  ::WSACleanup();
#endif
}

bool TricklingServer::Start() {
  if (state_->listener != kNoSocket) return true;
  Socket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == kNoSocket) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseSocket(listener);
    return false;
  }
  state_->listener = listener;
  state_->port = ntohs(address.sin_port);
  state_->acceptor = std::thread([state = state_.get()] { state->Accept(); });
  return true;
}

void TricklingServer::Stop() {
  if (state_->listener == kNoSocket) return;
  state_->stopping = true;
  state_->acceptor.join();
  for (std::thread& worker : state_->workers) worker.join();
  state_->workers.clear();
  CloseSocket(state_->listener);
  state_->listener = kNoSocket;
}

std::string TricklingServer::Url(const std::string& path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + path_and_query;
}

int TricklingServer::Requests() const { return state_->requests; }

int TricklingServer::TricklesCompleted() const { return state_->completed; }

}  // namespace wendle::test
