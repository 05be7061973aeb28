// DecryptRetMsgData reads the signed list from one parse of the signed bytes
// where the reply's layout allows it, and from the whole reply otherwise.
// Either way it must give what its documented steps give: the sign value of
// the whole reply's parse (ReadSignValueNodeXml), and the list of
// ParseMsgListData, which parses the whole reply and the signed bytes and
// compares them. Replies are put together from pieces that hide the signed
// list, break it, follow it with an unsigned one, or surround it as a
// correct server does; the component accepts every signature.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cache/msg_item.h"
#include "cert/verification.h"
#include "platform/env.h"
#include "scripted_component.h"
#include "server/msg_server_reply.h"
#include "test_env.h"
#include "zandor_log.h"

namespace wendle {
namespace {

using test::LogCapture;
using test::ScriptedComponent;
using test::TempDir;

constexpr char kNotTheSignedList[] =
    "[ParseMsgListData]msglist in res is not the signed msglist, reply refused.";

std::string Describe(int code, const MsgList& msgs, const MsgIdList& ids,
                     const std::string& server_time) {
  std::string out = "code " + std::to_string(code) + "; time [" + server_time + "]; msgs";
  for (const MsgItem& m : msgs) {
    out += " {" + m.id + "|" + m.title + "|" + m.content + "|" + m.url + "|" + m.startDate + "|" +
           m.endDate + "}";
  }
  out += "; ids";
  for (const std::string& id : ids) out += " [" + id + "]";
  return out;
}

// What one reply gives: the result, the sign value handed to the component
// (if it was called), and the log lines of every step other than
// DecryptRetMsgData's own, each as its level and message.
struct Outcome {
  std::string result;
  std::string sign_value;
  std::string lines;
};

class SignedListParseTest : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_.Sub("WendleCacheHead.ini"), "[AdapterCacheData]\nNoticeServerCert=C\n");
    component_.On("SOF_VerifySignedData", [this](const ScriptedComponent::Args& args,
                                                 ComValue* result) {
      sign_value_ = test::Utf16ToUtf8(args.at(2).text);
      *result = ComValue::Bool(true);
      return true;
    });
  }

  Outcome Decrypt(const std::string& reply) {
    MsgList msgs;
    MsgIdList ids;
    std::string server_time = "caller";
    int code = DecryptRetMsgData(env_.get(), &msgs, &ids, dir_.path() + "/", reply, &server_time);
    return Finish(Describe(code, msgs, ids, server_time));
  }

  // DecryptRetMsgData's steps as documented, the sign value and the list
  // each from the whole reply's parse.
  Outcome Stepwise(const std::string& reply) {
    MsgList msgs;
    MsgIdList ids;
    std::string server_time = "caller";
    std::string data;
    std::string value;
    int code = ParseMsgListSignDataAndValue(reply, &data, &value);
    if (code == 0) {
      std::string whole_value;
      EXPECT_EQ(ReadSignValueNodeXml(reply, &whole_value), 0);
      value = whole_value;
    }
    if (code == -100) {
      code = 0;
    } else if (code == 0 && (data.empty() || value.empty())) {
      code = 1;
    } else if (code == 0) {
      code = VerifyMsgDataSignResult(env_.get(), data, value, "C");
      if (code == 0) code = ParseMsgListData(reply, data, &msgs, &ids, &server_time);
    }
    return Finish(Describe(code, msgs, ids, server_time));
  }

  Outcome Finish(std::string result) {
    Outcome out{std::move(result), std::move(sign_value_), ""};
    sign_value_.clear();
    // The lines logged since the last run.
    LogFlushA();
    std::ifstream file(log_.dir() + "/WendleBusiness.log", std::ios::binary);
    file.seekg(static_cast<std::streamoff>(log_seen_));
    std::string fresh((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    log_seen_ += fresh.size();
    size_t pos = 0;
    while (pos < fresh.size()) {
      size_t end = fresh.find('\n', pos);
      if (end == std::string::npos) end = fresh.size();
      const std::string line = fresh.substr(pos, end - pos);
      pos = end + 1;
      for (const char* tag : {" L1 ", " L2 ", " L3 "}) {
        const size_t at = line.find(tag);
        if (at == std::string::npos) continue;
        const std::string message = line.substr(at + 1);
        if (message.find("[DecryptRetMsgData]") != 3 &&
            message.find("[ReadSignValueNodeXml]") == std::string::npos) {
          out.lines += message + "\n";
        }
        break;
      }
    }
    return out;
  }

  void ExpectSame(const std::string& reply) {
    Outcome decrypted = Decrypt(reply);
    Outcome stepwise = Stepwise(reply);
    EXPECT_EQ(decrypted.result, stepwise.result) << testing::PrintToString(reply);
    EXPECT_EQ(decrypted.sign_value, stepwise.sign_value) << testing::PrintToString(reply);
    EXPECT_EQ(decrypted.lines, stepwise.lines) << testing::PrintToString(reply);
  }

  LogCapture log_;
  size_t log_seen_ = 0;
  TempDir dir_;
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();
  ScriptedComponent component_;
  std::string sign_value_;  // of the last verification
};

const char* const kMsg = "<msg><id>S1</id><title>t&#x41;;x</title></msg>";

// The signed list and variants of it: whole, with a character reference
// whose ";" lies past its end, with an end tag the byte search misses, cut
// short, holding what a hiding place would end at.
std::vector<std::string> SignedLists() {
  const std::string body = std::string(kMsg) + "<invalidMsgIds>A;B</invalidMsgIds>";
  return {
      "<msglist type=\"notice\" currentTime=\"T-signed\">" + body + "</msglist>",
      "<msglist>" + body + "</msglist>",
      "<msglist\n currentTime=\"T\">" + body + "</msglist>",
      "<msglist currentTime=\"T\"/><x>" + body + "</msglist>",
      "<msglist currentTime=\"T\">" + body + "&#x</msglist>",
      "<msglist currentTime=\"T\">" + body + "&#1</msglist>",
      "<msglist currentTime=\"T\">" + body + "</msglist ></msglist>",
      "<msglist currentTime=\"T\">" + body + "--></msglist>",
      "<msglist currentTime=\"T\">" + body + "]]></msglist>",
      "<msglist currentTime=\"T\">" + body + "\"/></msglist>",
      "<msglist currentTime=\"T\"><![CDATA[" + body + "</msglist>",
      "<msglist currentTime=\"T\">" + body + "<second></msglist>",
      "<msglistX currentTime=\"T\">" + body + "</msglist>",
      "<msglist currentTime=\"T\" currentTime=\"U\">" + body + "</msglist>",
      "<msglist currentTime=\"T\">\xE4\xB8\xAD\xE6\x96\x87 " + body + "</msglist>",
      "<msglist a=\"" + std::string(40, 'x') + "\"/></msglist>",
  };
}

// What may stand between "<res>" and the signed list: nothing, what a
// server puts there, or a hiding place that the list's bytes end or not.
const char* const kBefore[] = {
    "",          "\n",         "<!-- today -->",      "<server>n1</server>", "text ",
    "<!--",      "<![CDATA[",  "<x><![CDATA[",        "<x>",                 "<x a=\"",
    "<x a='",    "&#x",        "&#x4",                "&#",                  "&amp;",
    "<?pi ",     "<!DOCTYPE ", "<!--msglist-->",      "msglist",             "< msglist>",
    "<\xEF\xBB\xBFmsglist currentTime=\"F\"><msg><id>F</id></msg></msglist >",
    "<signValue>EARLY</signValue>", "<x/>",           "\xE4\xB8",            "<",
};

// What may follow it: nothing, the closers of the hiding places, another
// list (signed along or not), the sign value's neighbours.
const char* const kAfter[] = {
    "",
    "\n",
    "-->",
    "]]></x>",
    "]]>",
    "</x>",
    "\"/>",
    "'/>",
    ";",
    "x;",
    "41;",
    "?>",
    ">",
    "<stats count=\"1\"/>",
    "<!-- closed by </msglist> -->",
    "<msglist currentTime=\"F\"><msg><id>F</id></msg><invalidMsgIds>S1</invalidMsgIds></msglist >",
    "\n<msglist currentTime=\"T2\"><msg><id>S2</id></msg></msglist>",
    "<msglist a=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"/>",
};

const char* const kDeclarations[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
    "",
    "\xEF\xBB\xBF",
    "<?xml version=\"1.0\" encoding=\"GBK\"?>",
    "<!-- head -->",
};

const char* const kSignValues[] = {
    "<signValue>SIG</signValue>",
    "<signValue>SIG;x</signValue>",
    "",
    "<signValue/>",
};

const char* const kEnds[] = {"</res>\n", "", "</res><res><signValue>LATE</signValue></res>"};

TEST_F(SignedListParseTest, EveryLayoutGivesWhatTheStepsGive) {
  const std::vector<std::string> lists = SignedLists();
  // Each piece once with the usual others...
  for (const std::string& list : lists) {
    for (const char* before : kBefore) {
      for (const char* after : kAfter) {
        ExpectSame(std::string(kDeclarations[0]) + "<res>" + before + list + after + kSignValues[0] +
                   kEnds[0]);
        if (HasFailure()) return;
      }
    }
  }
  // ...and random mixtures of all of them, the same ones on every run.
  std::mt19937 random(20261223);
  auto pick = [&](const auto& pieces) {
    return std::string(pieces[random() % std::size(pieces)]);
  };
  for (int i = 0; i < 3000 && !HasFailure(); ++i) {
    const std::string list = lists[random() % lists.size()];
    std::string reply = pick(kDeclarations) + "<res>" + pick(kBefore);
    if (random() % 4 == 0) reply += pick(kSignValues);
    reply += list + pick(kAfter);
    if (random() % 3 == 0) reply += pick(kAfter);
    reply += pick(kSignValues) + pick(kEnds);
    ExpectSame(reply);
  }
}

// The layouts a correct server sends, and the refused ones, come out as the
// steps say: the differential above has both kinds.
TEST_F(SignedListParseTest, UsualReplyIsReadAndHiddenListRefused) {
  const std::string list = SignedLists()[0];
  const std::string usual =
      std::string(kDeclarations[0]) + "<res>" + list + kSignValues[0] + kEnds[0];
  Outcome read = Decrypt(usual);
  EXPECT_EQ(read.result, "code 0; time [T-signed]; msgs {S1|tA;x||||}; ids [A] [B]");
  EXPECT_EQ(read.sign_value, "SIG");
  const std::string hidden = std::string(kDeclarations[0]) + "<res><!--" + list + "-->" +
                             kAfter[15] + kSignValues[0] + kEnds[0];
  Outcome refused = Decrypt(hidden);
  EXPECT_EQ(refused.result, "code -1; time [caller]; msgs; ids");
  EXPECT_NE(refused.lines.find(kNotTheSignedList), std::string::npos) << refused.lines;
}

}  // namespace
}  // namespace wendle
