// notice-server: the reference adapter and notice server on 127.0.0.1.
//
//   notice-server --config FILE [--port N] [--port-file FILE]
//
// A port already in use is refused (the socket is not shared with another
// listener), as is a port outside 0..65535.
//
// GET /adapter answers the configuration request (checking "CertHash"
// against the adapter certificate's hash; 403 when it differs), GET /notice
// the message request. The configuration file is read for every request;
// see server_config.h. Each request is logged to standard output.
#include <arpa/inet.h>
#include <getopt.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "option_messages.h"
#include "replies.h"
#include "server_config.h"
#include "signing.h"

namespace notice_server {
namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: notice-server --config FILE [--port N] [--port-file FILE]\n\n"
               "Serves GET /adapter and GET /notice on 127.0.0.1 (port 0 or none: any free\n"
               "port, printed at start and written to --port-file). The configuration file\n"
               "names the adapter and notice-server certificates and keys, the notices and\n"
               "the faults to play (401, 403, 500, delay, badsign); it is read afresh for\n"
               "every request. SIGINT or SIGTERM stops the server. A port in use is refused.\n"
               "Its manual page (notice-server(1)) and the README describe the configuration file.\n");
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "notice-server: %s\nsee 'notice-server --help'\n", message.c_str());
  return 2;
}

// Why 127.0.0.1:|port| cannot be bound, asked of the system with a socket
// of the server's kind (address reuse for old connections only).
std::string BindFailure(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reason = "the server could not bind it";
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    reason = errno == EADDRINUSE ? "the port is in use" : std::strerror(errno);
  } else if (::listen(fd, 1) != 0) {
    reason = errno == EADDRINUSE ? "the port is in use" : std::strerror(errno);
  }
  ::close(fd);
  return reason;
}

void Log(const httplib::Request& req, int status, const std::string& note) {
  std::string cert_hash = req.get_header_value("CertHash");
  std::printf("%s %s%s%s -> %d%s%s\n", req.method.c_str(), req.path.c_str(),
              req.params.empty() ? "" : "?...", cert_hash.empty() ? "" : (" CertHash=" + cert_hash).c_str(),
              status, note.empty() ? "" : " ", note.c_str());
  std::fflush(stdout);
}

// Plays a configured fault. Returns true when the response is complete.
bool PlayFault(const std::string& fault, int delay_seconds, httplib::Response& res) {
  if (fault == "401" || fault == "403" || fault == "500") {
    res.status = std::stoi(fault);
    res.set_content("fault " + fault + "\n", "text/plain");
    return true;
  }
  if (fault == "delay") std::this_thread::sleep_for(std::chrono::seconds(delay_seconds));
  return false;
}

}  // namespace
}  // namespace notice_server

int main(int argc, char** argv) {
  using namespace notice_server;
  std::string config_path;
  std::string port_file;
  int port = 0;
  enum { kOptConfig = 256, kOptPort, kOptPortFile, kOptVersion };
  static const option kOptions[] = {{"config", required_argument, nullptr, kOptConfig},
                                    {"port", required_argument, nullptr, kOptPort},
                                    {"port-file", required_argument, nullptr, kOptPortFile},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, kOptVersion},
                                    {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
    switch (opt) {
      case kOptConfig: config_path = optarg; break;
      case kOptPortFile: port_file = optarg; break;
      case kOptPort: {
        char* end = nullptr;
        errno = 0;
        long value = std::strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || errno != 0 || value < 0 || value > 65535) {
          return UsageError(std::string("--port wants a port from 0 to 65535, not '") + optarg + "'");
        }
        port = static_cast<int>(value);
        break;
      }
      case 'h': Usage(stdout); return 0;
      case kOptVersion: std::printf("notice-server %s\n", WENDLE_VERSION); return 0;
      case ':': return UsageError(wendle_options::OptionError(argv, optind, optopt, true));
      default: return UsageError(wendle_options::OptionError(argv, optind, optopt, false));
    }
  }
  if (optind < argc) return UsageError(std::string("unexpected argument '") + argv[optind] + "'");
  if (config_path.empty()) return UsageError("--config FILE is required");
  ServerConfig first;
  std::string error;
  if (!LoadServerConfig(config_path, &first, &error)) {
    std::fprintf(stderr, "notice-server: %s\n", error.c_str());
    return 1;
  }

  // Signals are taken by one thread that stops the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::Server server;
  // Address reuse lets a restarted server take its port back from old
  // connections; the port is never shared with a listener still running.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  int bound = 0;
  auto load = [&](ServerConfig* config, httplib::Response& res) {
    std::string load_error;
    if (LoadServerConfig(config_path, config, &load_error)) return true;
    res.status = 500;
    res.set_content(load_error + "\n", "text/plain");
    return false;
  };

  server.Get("/adapter", [&](const httplib::Request& req, httplib::Response& res) {
    ServerConfig config;
    if (!load(&config, res)) return Log(req, res.status, "configuration error");
    if (PlayFault(config.adapter_fault, config.delay_seconds, res)) return Log(req, res.status, "fault");
    std::string cert_error;
    std::string adapter_cert = CertificateBase64(config.adapter_cert, &cert_error);
    if (req.get_header_value("CertHash") != CertificateHash(adapter_cert)) {
      res.status = 403;
      res.set_content("unknown adapter certificate\n", "text/plain");
      return Log(req, res.status, "CertHash differs from the adapter certificate's hash");
    }
    std::string notice_url = config.notice_url.empty()
                                 ? "http://127.0.0.1:" + std::to_string(bound) + "/notice?certUniqueId="
                                 : config.notice_url;
    std::string reply;
    if (!BuildAdapterReply(config, notice_url, config.adapter_fault == "badsign", &reply, &cert_error)) {
      res.status = 500;
      res.set_content(cert_error + "\n", "text/plain");
      return Log(req, res.status, cert_error);
    }
    res.set_content(reply, "application/xml; charset=utf-8");
    Log(req, 200, config.adapter_fault == "badsign" ? "bad signature" : "");
  });

  server.Get("/notice", [&](const httplib::Request& req, httplib::Response& res) {
    ServerConfig config;
    if (!load(&config, res)) return Log(req, res.status, "configuration error");
    if (PlayFault(config.notice_fault, config.delay_seconds, res)) return Log(req, res.status, "fault");
    std::string reply;
    std::string build_error;
    if (!BuildNoticeReply(config, config.notice_fault == "badsign", &reply, &build_error)) {
      res.status = 500;
      res.set_content(build_error + "\n", "text/plain");
      return Log(req, res.status, build_error);
    }
    res.set_content(reply, "application/xml; charset=utf-8");
    std::string id = req.get_param_value("certUniqueId");
    std::string last = req.get_param_value("lastTime");
    Log(req, 200, "certUniqueId=" + id + (last.empty() ? "" : " lastTime=" + last) + " notices=" +
                      std::to_string(config.notices.size()) +
                      (config.notice_fault == "badsign" ? " bad signature" : ""));
  });

  bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "notice-server: cannot listen on 127.0.0.1:%d: %s\n", port,
                 port == 0 ? "no free port" : BindFailure(port).c_str());
    return 1;
  }
  if (!port_file.empty()) {
    std::ofstream(port_file) << bound << "\n";
  }
  std::printf("notice-server listening on http://127.0.0.1:%d (adapter: /adapter, notices: /notice)\n", bound);
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
  });
  server.listen_after_bind();
  // Wake the stopper if the server ended on its own.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
