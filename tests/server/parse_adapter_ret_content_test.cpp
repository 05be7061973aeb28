// ParseAdapterRetContent over a table of adapter replies: the result code
// and the four texts it gives.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/adapter_reply.h"

namespace wendle {
namespace {

// Checks how an adapter reply is split into code, url, cert, new_cert and sign. Cases() builds the
// rows from Res, Nested and kFields, the suite instantiation hands each row to the one test body,
// and the row's name labels it in test names and failure output. Rows are filled by position, so
// the member order matters, and a row may stop early because the texts default to empty.
struct AdapterCase {
  const char* name;
  std::string reply;
  // 0 when the link is read, -2 when its type is present but not exactly "notice", -1 when the
  // reply is empty, nested too deep or lacks res or link.
  int code;
  std::string url = "";
  std::string cert = "";
  std::string new_cert = "";
  std::string sign = "";
};

std::string Res(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + inner + "</res>";
}

// Res adds one level around this, so Nested(255) makes 256 levels and Nested(256) makes 257.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<d>";
  for (int i = 0; i < depth; ++i) s += "</d>";
  return s;
}

// Rows that expect an error carry these filled fields too, so their empty expected texts show that
// nothing is given out with the error.
const std::string kFields =
    "<url>http://n.example/list?uid=</url><cert>NOTICECERT</cert>"
    "<adapter_newcert>NEWCERT</adapter_newcert><signValue>SIG</signValue>";

// LinkNameOnComment expects an empty url although its link holds U: the comment whose text is
// "link" is taken for the first link.
std::vector<AdapterCase> Cases() {
  return {
      {"TypeNotice", Res("<link type=\"notice\">" + kFields + "</link>"), 0,
       "http://n.example/list?uid=", "NOTICECERT", "NEWCERT", "SIG"},
      {"TypeAbsent", Res("<link other=\"x\">" + kFields + "</link>"), 0,
       "http://n.example/list?uid=", "NOTICECERT", "NEWCERT", "SIG"},
      {"TypeCapitalised", Res("<link type=\"Notice\">" + kFields + "</link>"), -2},
      {"TypeEmpty", Res("<link type=\"\">" + kFields + "</link>"), -2},
      {"NoRes", "<?xml version=\"1.0\"?><reply><link>" + kFields + "</link></reply>", -1},
      {"NoLink", Res("<links>" + kFields + "</links>"), -1},
      {"Empty", "", -1},
      {"RepeatedElementsLastWins",
       Res("<link><url>u1</url><cert>c1</cert><signValue>s1</signValue>"
           "<adapter_newcert>n1</adapter_newcert><url>u2</url><cert>c2</cert>"
           "<signValue>s2</signValue><adapter_newcert>n2</adapter_newcert></link>"),
       0, "u2", "c2", "n2", "s2"},
      {"AnyOrder",
       Res("<link><signValue>S</signValue><adapter_newcert>N</adapter_newcert>"
           "<cert>C</cert><url>U</url></link>"),
       0, "U", "C", "N", "S"},
      {"ElementsWithoutTextChangeNothing",
       Res("<link><url>U</url><url/><cert><!--c--></cert><signValue>  </signValue>"
           "<Url>other case</Url><extra>x</extra></link>"),
       0, "U", "", "", ""},
      {"TextsAsParsed",
       Res("<link><url> http://n.example/a?x=1&amp;y=2 </url>"
           "<cert>LINE1\n   LINE2</cert><signValue><![CDATA[ S+/= ]]></signValue></link>"),
       0, "http://n.example/a?x=1&y=2", "LINE1 LINE2", "", " S+/= "},
      {"OnlyFirstLinkRead",
       Res("<link><url>first</url></link><link><url>second</url></link>"), 0, "first"},
      {"LinkNameOnComment", Res("<!--link--><link><url>U</url></link>"), 0},
      {"NestedTooDeep", Res("<link>" + kFields + "</link>" + Nested(300)), -1},
      // "res" is the first level: 255 more reach the bound, 256 pass it.
      {"NestedToTheBound", Res("<link>" + kFields + "</link>" + Nested(255)), 0,
       "http://n.example/list?uid=", "NOTICECERT", "NEWCERT", "SIG"},
      {"NestedOneLevelTooDeep", Res("<link>" + kFields + "</link>" + Nested(256)), -1},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AdapterCase.
void PrintTo(const AdapterCase& tc, std::ostream* os) { *os << tc.name; }

class ParseAdapterRetContentTest : public testing::TestWithParam<AdapterCase> {};

TEST_P(ParseAdapterRetContentTest, Case) {
  const AdapterCase& tc = GetParam();
  std::string url = "";
  std::string cert = "";
  std::string new_cert = "";
  std::string sign = "";
  EXPECT_EQ(ParseAdapterRetContent(tc.reply, &url, &cert, &new_cert, &sign), tc.code);
  EXPECT_EQ(url, tc.url);
  EXPECT_EQ(cert, tc.cert);
  EXPECT_EQ(new_cert, tc.new_cert);
  EXPECT_EQ(sign, tc.sign);
}

INSTANTIATE_TEST_SUITE_P(Replies, ParseAdapterRetContentTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<AdapterCase>& info) {
                           // Names must be unique and hold only letters, digits or underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace wendle
