// Replies no server should send, to both server functions: each ends in the
// code its path gives, stores nothing it should not, and never brings the
// host down (the suite also runs under the sanitizers).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "end_to_end.h"
#include "ulvar.h"

namespace wendle::test {
namespace {

std::string Nested(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<d>";
  for (int i = 0; i < depth; ++i) out += "</d>";
  return out;
}

// A body just over the HTTP library's bound.
std::string Oversized(const std::string& start) {
  std::string body = start;
  body.resize(ULVAR_MAX_BODY_BYTES + 1, ' ');
  return body;
}

struct HostileCase {
  const char* name;
  // The body for the adapter (|adapter|) or for the notice server.
  std::function<std::string(const EndToEndTest& t, bool adapter)> body;
  int msg_code;          // GetMsgListFromMsgServer
  bool contact_failed;   // counted as a failed attempt (by both functions)
  bool stored = false;   // the reply still verifies: configuration or messages stored
};

void PrintTo(const HostileCase& tc, std::ostream* os) { *os << tc.name; }

// Every body is made for both servers: a notice list signed by the notice
// server, or the adapter's configuration signed by the adapter.
std::string Signed(const EndToEndTest& t, bool adapter, const std::string& tail = "") {
  if (adapter) {
    std::string reply = t.GoodAdapterReply();
    return reply.insert(reply.rfind("</res>"), tail);
  }
  std::string reply = t.NoticeReply({{"H", "hostile"}}, "", "T", t.pki().notice());
  return reply.insert(reply.rfind("</res>"), tail);
}

class HostileReply : public EndToEndTest, public testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    Configure();
  }
};

TEST_P(HostileReply, EndsInItsCode) {
  const HostileCase& tc = GetParam();
  WriteCacheFile({{"A", "cached"}});
  const std::string cache = ReadFileOrEmpty(CachePath());

  // The adapter, asked again for another certificate on the key: 0 once a
  // reply came, and the configuration stored only when it still verifies.
  AddUserCert(kStandardDevice, kStandardCertName, pki().second_user());
  AnswerAdapter(200, tc.body(*this, true));
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), tc.contact_failed ? -1 : 0);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "CertUniqueID"),
            tc.stored ? "WENDLE-UID-0002" : kStandardUniqueId);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "TryConnectCount"),
            tc.contact_failed ? "1" : "");

  // The notice server.
  AnswerNotices(200, tc.body(*this, false));
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), tc.msg_code);
  EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "TryConnectCount"), tc.contact_failed ? "1" : "");
  if (tc.stored) {
    EXPECT_STREQ(buffer, "T");
    EXPECT_EQ(IniValue(HeadPath(), "WendleHead", "CurrentDayConnectOK"), "true");
    EXPECT_NE(ReadFileOrEmpty(CachePath()).find("<id>H</id>"), std::string::npos);
  } else {
    EXPECT_STREQ(buffer, "stale");
    EXPECT_NE(IniValue(HeadPath(), "WendleHead", "CurrentDayConnectOK"), "true");
    EXPECT_EQ(ReadFileOrEmpty(CachePath()), cache);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileReply,
    testing::Values(
        // Refused before parsing: deep enough to exhaust the parser's stack.
        HostileCase{"DeepNesting",
                    [](const EndToEndTest& t, bool adapter) { return Signed(t, adapter, Nested(100000)); },
                    -1, false},
        HostileCase{"OversizedBody",
                    [](const EndToEndTest& t, bool adapter) { return Oversized(Signed(t, adapter)); }, -1,
                    true},
        // The reply ends at the zero byte, inside the signed part.
        HostileCase{"ZeroByte",
                    [](const EndToEndTest& t, bool adapter) {
                      std::string reply = Signed(t, adapter);
                      reply[reply.find(adapter ? "<cert>" : "</msglist>") + 2] = '\0';
                      return reply;
                    },
                    -1, false},
        // Invalid UTF-8 inside the signed part: what reaches the component is
        // not what was signed.
        HostileCase{"InvalidUtf8Signed",
                    [](const EndToEndTest& t, bool adapter) {
                      if (adapter) {
                        return t.AdapterReply(t.NoticeUrl() + "\xC3\x28\xFF\xFE",
                                              t.pki().notice().Base64(), "", t.pki().adapter());
                      }
                      return t.NoticeReply({{"H", "bad \xC3\x28\xFF\xFE\xED\xA0\x80 bytes"}}, "",
                                           "T", t.pki().notice());
                    },
                    -1, false},
        // Invalid UTF-8 outside it, the text ending inside a sequence.
        HostileCase{"InvalidUtf8AtTheEnd",
                    [](const EndToEndTest& t, bool adapter) {
                      std::string reply = Signed(t, adapter, "<x>\xF0\x9F");
                      return reply.substr(0, reply.rfind("\xF0\x9F") + 2);
                    },
                    0, false, true},
        HostileCase{"TruncatedDocument",
                    [](const EndToEndTest& t, bool adapter) {
                      std::string reply = Signed(t, adapter);
                      return reply.substr(0, reply.find(adapter ? "</url>" : "</msglist>"));
                    },
                    -1, false}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendle::test
