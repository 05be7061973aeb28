// A server on 127.0.0.1 that answers every request with status 200 and
// sends its reply one byte at a time, a fixed delay apart: the server that
// a time bound on a whole exchange must hold against. The same class on
// Linux and on Windows (Winsock), so that one test source can run against
// both HTTP libraries.
//
//   TricklingServer server({TrickleEnd::kCloses, 40, 250});
//   ASSERT_TRUE(server.Start());
//   ... an exchange with server.Url("/notices") and a 1-second bound ...
//   EXPECT_EQ(server.TricklesCompleted(), 0);  // it ended while the server was still sending
//
// The reply announces its body's length (Content-Length). A reply stops
// early when its client goes away or the server stops. Each connection is
// served on a thread of its own.
#ifndef WENDLE_TESTS_SUPPORT_TRICKLING_SERVER_H_
#define WENDLE_TESTS_SUPPORT_TRICKLING_SERVER_H_

#include <memory>
#include <string>

namespace wendle::test {

// How a trickled reply ends.
enum class TrickleEnd {
  kCloses,     // after the announced body, whole: the connection is closed
  kStaysOpen,  // after fewer bytes than announced: the connection is held open, silent
  kNever,      // it does not: bytes keep coming
};

struct Trickle {
  TrickleEnd end = TrickleEnd::kCloses;
  int body_bytes = 40;      // sent before the end (none counted for kNever)
  int byte_delay_ms = 250;  // before each byte trickled
  bool head_too = false;    // the status line and headers trickle too; else they come at once
};

class TricklingServer {
 public:
  explicit TricklingServer(Trickle trickle);
  ~TricklingServer();  // stops the server
  TricklingServer(const TricklingServer&) = delete;
  TricklingServer& operator=(const TricklingServer&) = delete;

  // Listens on an ephemeral port of 127.0.0.1. False when it cannot.
  bool Start();
  // Ends every reply still being sent and waits for them.
  void Stop();

  // "http://127.0.0.1:<port>" + path_and_query
  std::string Url(const std::string& path_and_query) const;
  // Requests whose head arrived.
  int Requests() const;
  // Replies that sent every byte they trickle: counted just before the last
  // one goes out, so a client that received it finds it counted. Never for
  // kNever.
  int TricklesCompleted() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wendle::test

#endif  // WENDLE_TESTS_SUPPORT_TRICKLING_SERVER_H_
