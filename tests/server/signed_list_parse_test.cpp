// The reply's structure against its signed bytes. SameXmlNode, the last
// check of the trust boundary, refuses every single difference between two
// trees it is there to see; and no layout of a reply changes what its
// signed bytes hand back: every reply that is accepted gives exactly what
// every other accepted reply with the same signed bytes gives. Replies are put together from
// pieces that hide the signed list, break it, follow it with an unsigned
// one, or surround it as a correct server does; the component accepts every
// signature.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "notice/msg_item.h"
#include "platform/env.h"
#include "scripted_component.h"
#include "server/msg_server_reply.h"
#include "server/reply_document.h"
#include "test_env.h"

namespace wendle {
namespace {

using test::LogCapture;
using test::ScriptedComponent;
using test::TempDir;

// Two trees that differ in one respect each, or not at all: the first node
// of each text as TinyXML parses it.
struct TreePair {
  const char* name;
  const char* a;
  const char* b;
  bool same;
};

void PrintTo(const TreePair& pair, std::ostream* os) { *os << pair.name; }

class SameXmlNodeTest : public testing::TestWithParam<TreePair> {};

TEST_P(SameXmlNodeTest, SeesEveryDifference) {
  const TreePair& pair = GetParam();
  TiXmlDocument a;
  TiXmlDocument b;
  ASSERT_TRUE(ParseReplyDocument("SameXmlNodeTest", pair.a, &a, XmlReading::kUtf8));
  ASSERT_TRUE(ParseReplyDocument("SameXmlNodeTest", pair.b, &b, XmlReading::kUtf8));
  ASSERT_NE(a.FirstChild(), nullptr);
  ASSERT_NE(b.FirstChild(), nullptr);
  EXPECT_EQ(SameXmlNode(*a.FirstChild(), *b.FirstChild()), pair.same);
  EXPECT_EQ(SameXmlNode(*b.FirstChild(), *a.FirstChild()), pair.same);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SameXmlNodeTest,
    testing::Values(
        TreePair{"SameTree", "<m a=\"1\" b=\"2\"><i>t</i><![CDATA[c]]><!--n--></m>",
                 "<m a=\"1\" b=\"2\"><i>t</i><![CDATA[c]]><!--n--></m>", true},
        TreePair{"SameDeclaration", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>",
                 "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>", true},
        TreePair{"Kind", "<!--m-->", "<m/>", false},
        TreePair{"Value", "<m/>", "<n/>", false},
        TreePair{"CommentValue", "<!--m-->", "<!--n-->", false},
        TreePair{"AttributeOneMore", "<m a=\"1\"/>", "<m a=\"1\" b=\"2\"/>", false},
        TreePair{"AttributeOneFewer", "<m a=\"1\" b=\"2\"/>", "<m a=\"1\"/>", false},
        TreePair{"AttributeNoneAgainstOne", "<m/>", "<m a=\"1\"/>", false},
        TreePair{"AttributesInAnotherOrder", "<m a=\"1\" b=\"2\"/>", "<m b=\"2\" a=\"1\"/>", false},
        TreePair{"AttributeName", "<m a=\"1\"/>", "<m c=\"1\"/>", false},
        TreePair{"AttributeValue", "<m a=\"1\"/>", "<m a=\"2\"/>", false},
        TreePair{"CdataFlag", "<m><![CDATA[t]]></m>", "<m>t</m>", false},
        TreePair{"TextValue", "<m>t</m>", "<m>u</m>", false},
        TreePair{"DeclarationVersion", "<?xml version=\"1.0\"?>", "<?xml version=\"1.1\"?>", false},
        TreePair{"DeclarationEncoding", "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                 "<?xml version=\"1.0\" encoding=\"GBK\"?>", false},
        TreePair{"DeclarationStandalone", "<?xml version=\"1.0\" standalone=\"yes\"?>",
                 "<?xml version=\"1.0\" standalone=\"no\"?>", false},
        TreePair{"ChildOneMore", "<m><i/></m>", "<m><i/><i/></m>", false},
        TreePair{"ChildOneFewer", "<m><i/><j/></m>", "<m><i/></m>", false},
        TreePair{"ChildNoneAgainstOne", "<m/>", "<m><i/></m>", false},
        TreePair{"GrandchildAttribute", "<m><i><j a=\"1\"/></i></m>", "<m><i><j/></i></m>", false},
        TreePair{"GrandchildOneMore", "<m><i><j/></i></m>", "<m><i><j/><j/></i></m>", false}),
    [](const testing::TestParamInfo<TreePair>& info) { return std::string(info.param.name); });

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

class SignedListLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_.Sub("WendleCacheHead.ini"), "[AdapterCacheData]\nNoticeServerCert=C\n");
    component_.OnBool("SOF_VerifySignedData", true);
  }

  std::string Decrypt(const std::string& reply) {
    MsgList msgs;
    MsgIdList ids;
    std::string server_time = "caller";
    int code = DecryptRetMsgData(env_.get(), &msgs, &ids, dir_.path() + "/", reply, &server_time);
    return Describe(code, msgs, ids, server_time);
  }

  // The bytes |reply| signs: from its first "<msglist" to the end of its
  // last "</msglist>".
  static std::string SignedBytes(const std::string& reply) {
    const size_t open = reply.find("<msglist");
    const size_t close = reply.rfind("</msglist>");
    if (open == std::string::npos || close == std::string::npos || close + 10 <= open) return "";
    return reply.substr(open, close + 10 - open);
  }

  // Every accepted reply gives what the other accepted replies with the
  // same signed bytes give, however they are laid out.
  void ExpectLayoutChangesNothing(const std::string& reply) {
    const std::string decrypted = Decrypt(reply);
    if (decrypted.rfind("code 0;", 0) != 0 || decrypted == "code 0; time [caller]; msgs; ids") {
      return;
    }
    auto [known, first] = accepted_.emplace(SignedBytes(reply), decrypted);
    if (!first) {
      EXPECT_EQ(decrypted, known->second) << testing::PrintToString(reply);
      ++compared_;
    }
  }

  std::map<std::string, std::string> accepted_;  // outcome by signed bytes
  int compared_ = 0;

  static const char* const kDeclarations[];

  LogCapture log_;
  TempDir dir_;
  std::unique_ptr<Env> env_ = Env::NewPlatformEnv();
  ScriptedComponent component_;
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
      "<msglist currentTime=\"&#x131;\"><msg><id>&#x14E;9</id></msg>" + body + "</msglist>",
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

const char* const SignedListLayoutTest::kDeclarations[] = {
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
    "",
    "\xEF\xBB\xBF",
    "<?xml version=\"1.0\" encoding=\"GBK\"?>",
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n",
    "<!-- head -->",
};

const char* const kSignValues[] = {
    "<signValue>SIG</signValue>",
    "<signValue>SIG;x</signValue>",
    "",
    "<signValue/>",
};

const char* const kEnds[] = {"</res>\n", "", "</res><res><signValue>LATE</signValue></res>"};

TEST_F(SignedListLayoutTest, NoLayoutChangesWhatTheSignedBytesGive) {
  const std::vector<std::string> lists = SignedLists();
  // Each piece once with the usual others...
  for (const std::string& list : lists) {
    for (const char* before : kBefore) {
      for (const char* after : kAfter) {
        const std::string reply = std::string(kDeclarations[0]) + "<res>" + before + list + after +
                                  kSignValues[0] + kEnds[0];
        ExpectLayoutChangesNothing(reply);
        if (HasFailure()) return;
      }
    }
  }
  // Not a table of refusals only: many layouts of one signed list pass.
  EXPECT_GT(compared_, 100);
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
    ExpectLayoutChangesNothing(reply);
  }
}

}  // namespace
}  // namespace wendle
