#include "loopback_http_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>

namespace wendle::test {
namespace {

// Bounds what one request may send before its headers end.
constexpr size_t kMaxRequestBytes = 64 * 1024;

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Sends on a non-blocking socket, waiting for room between pieces; gives up
// when the client has gone or the server stops. (A blocking send of a long
// reply to a client that closed without reading can wait for ever under
// Wine.)
bool SendAll(SOCKET socket, const std::string& data, const std::atomic<bool>& stopping) {
  constexpr size_t kPiece = 64 * 1024;
  size_t sent = 0;
  while (sent < data.size()) {
    // A body of 150000 bytes is offered as 65536, 65536 and 18928 bytes if each send takes its
    // whole piece; a shorter send just moves the next piece's start.
    const int piece = static_cast<int>(std::min(kPiece, data.size() - sent));
    int n = ::send(socket, data.data() + sent, piece, 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK || stopping) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    // At most 100 ms per wait, so a change of stopping is noticed soon even if the client never
    // makes room.
    timeval wait{0, 100 * 1000};
    ::select(0, nullptr, &writable, nullptr, &wait);
  }
  return true;
}

}  // namespace

RefusingPort::RefusingPort() : socket_(INVALID_SOCKET) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::closesocket(s);
    return;
  }
  socket_ = s;
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (socket_ != INVALID_SOCKET) ::closesocket(static_cast<SOCKET>(socket_));
  ::WSACleanup();
}

std::string RefusingPort::Url(const std::string& path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

std::string LoopbackRequest::Header(const std::string& name) const {
  auto it = headers.find(Lower(name));
  return it == headers.end() ? std::string() : it->second;
}

LoopbackHttpServer::LoopbackHttpServer() : listener_(INVALID_SOCKET) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  Stop();
  ::WSACleanup();
}

bool LoopbackHttpServer::Start() {
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int length = sizeof(address);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(listener);
    return false;
  }
  listener_ = listener;
  port_ = ntohs(address.sin_port);
  started_ = true;
  // Started last, because Serve reads listener_ from the new thread.
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void LoopbackHttpServer::Stop() {
  if (!started_) return;
  started_ = false;
  stopping_ = true;
  // Closing the listener ends the blocked accept; replies still being sent
  // end at their next wait.
  ::closesocket(static_cast<SOCKET>(listener_));
  // The accepting thread must end before the workers are joined: it appends to workers_, which has
  // no lock.
  if (thread_.joinable()) thread_.join();
  listener_ = INVALID_SOCKET;
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // Cleared so that Start can be called again; answers and recorded requests are kept.
  stopping_ = false;
}

void LoopbackHttpServer::Answer(const std::string& path, int status, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[path] = Reply{status, std::move(body)};
}

std::string LoopbackHttpServer::Url(const std::string& path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

std::vector<LoopbackRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<LoopbackRequest> LoopbackHttpServer::RequestsTo(const std::string& path) const {
  std::vector<LoopbackRequest> out;
  for (LoopbackRequest& request : Requests()) {
    // Moving is harmless here, since Requests() returned a copy.
    if (request.path == path) out.push_back(std::move(request));
  }
  return out;
}

void LoopbackHttpServer::Serve() {
  for (;;) {
    SOCKET connection = ::accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (connection == INVALID_SOCKET) return;  // stopped
    // The socket is captured by value, as the loop variable is gone by the next accept. Finished
    // workers stay in the list until Stop joins them.
    workers_.emplace_back([this, connection] {
      HandleConnection(connection);
      ::closesocket(connection);
    });
  }
}

void LoopbackHttpServer::HandleConnection(std::uintptr_t handle) {
  SOCKET connection = static_cast<SOCKET>(handle);
  std::string received;
  char buffer[4096];
  while (received.find("\r\n\r\n") == std::string::npos) {
    if (received.size() > kMaxRequestBytes) return;
    int n = ::recv(connection, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<size_t>(n));
  }
  LoopbackRequest request;
  size_t line_end = received.find("\r\n");
  std::string request_line = received.substr(0, line_end);
  size_t first_space = request_line.find(' ');
  size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  request.path = request.target.substr(0, request.target.find('?'));
  size_t headers_end = received.find("\r\n\r\n");
  for (size_t pos = line_end + 2; pos < headers_end;) {
    size_t end = received.find("\r\n", pos);
    std::string line = received.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      request.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
    pos = end + 2;
  }

  Reply reply{404, ""};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    auto it = answers_.find(request.path);
    if (it != answers_.end()) reply = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                     " Answer\r\nContent-Type: text/xml\r\nContent-Length: " +
                     std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  u_long non_blocking = 1;
  ::ioctlsocket(connection, FIONBIO, &non_blocking);
  SendAll(connection, head + reply.body, stopping_);
  ::shutdown(connection, SD_SEND);
}

}  // namespace wendle::test
