#include "cache_test_util.h"

#include <random>
#include <sstream>
#include <utility>

#include "cache_read_back.h"

namespace wendle::test {

MsgList CacheFileTest::CachedMsgs() { return ReadCachedNotices(&env_, path_); }

std::vector<std::string> CacheFileTest::CachedIds() { return Ids(CachedMsgs()); }

MsgItem Item(const std::string& id, const std::string& title, const std::string& start,
             const std::string& end) {
  return MsgItem{id, title, "content of " + id, "http://example.test/" + id, start, end};
}

std::vector<std::string> Ids(const MsgList& list) {
  std::vector<std::string> ids;
  for (const MsgItem& item : list) ids.push_back(item.id);
  return ids;
}

std::vector<std::string> LogLinesWith(const std::string& log, const std::string& marker) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find(marker);
    if (at != std::string::npos) found.push_back(line.substr(at));
  }
  return found;
}


std::vector<std::string> RandomXmlTexts(unsigned seed, int count, int max_pieces) {
  static const char* const kPieces[] = {
      "<a>", "</a>", "<b>", "</b>", "<a/>", "<b />", "<a x='1'>", "<a x=\"2\" y=3>",
      "<b x='1' x='2'>", "<a x=\"q>\">", "<_u>", "</_u>", "<a.b-c:d>", "</a.b-c:d>", "text", " ",
      "\n", "\t", "&amp;", "&lt;", "&#x41;", "&#65;", "&#x", "&#", "&", ";", "x", "#", "1",
      "\xE4", "\xE4\xB8\xAD", "\xF0", "\xC3", "\xEF\xBB\xBF", "<!-- c -->", "<!--", "-->",
      "<![CDATA[", "]]>", "<![CDATA[ <a> ]]>", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
      "<?xml version='1.0' encoding='latin1'?>", "<?xml encoding=\"UTF8\"?>", "<?xml", "?>",
      "<!DOCTYPE r>", "<!", "<", ">", "/", "'", "\"", "=", "</ a>", "</a >", "</ab>", "<1>",
      "< a>", "<a\xE4>", "</a\xE4>", "<\xE4>", "</\xE4>", "<?pi x?>", "<a><a><a>", "</a></a></a>"};
  constexpr size_t kCount = sizeof(kPieces) / sizeof(kPieces[0]);
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string text;
    int pieces = 1 + static_cast<int>(random() % static_cast<unsigned>(max_pieces));
    // Mostly inside a root element, so that the content rules are reached.
    bool rooted = random() % 4 != 0;
    if (rooted) text = random() % 2 ? "<?xml version=\"1.0\" encoding=\"utf-8\" ?><r>" : "<r>";
    for (int j = 0; j < pieces; ++j) text += kPieces[random() % kCount];
    if (rooted && random() % 2) text += "</r>";
    texts.push_back(std::move(text));
  }
  return texts;
}

int TreeDepth(const TiXmlNode& root) {
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      // Any node can hold children in memory; only elements count as levels.
      int level = depth + (child->ToElement() != nullptr ? 1 : 0);
      deepest = std::max(deepest, level);
      stack.emplace_back(child, level);
    }
  }
  return deepest;
}

}  // namespace wendle::test
