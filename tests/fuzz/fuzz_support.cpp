#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cache/cache_document.h"
#include "cache/cache_text.h"
#include "cache_read_back.h"

namespace wendle::fuzz {
namespace {

std::string& LogFolder() {
  static std::string folder;
  return folder;
}

void RemoveLogFolder() {
  std::error_code ignored;
  if (!LogFolder().empty()) std::filesystem::remove_all(LogFolder(), ignored);
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out + "\"";
}

}  // namespace

void InitFuzzLog() {
  std::string templ = (std::filesystem::temp_directory_path() / "wendle-fuzz-log-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  LogFolder() = templ;
  ::setenv("ZANDOR_LOG_DIR", templ.c_str(), 1);
  ::setenv("ZANDOR_LOG_LEVEL", "3", 1);
  std::atexit(RemoveLogFolder);
}

std::vector<std::string> SplitParts(std::string_view input, size_t count) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    size_t at = input.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, at));
    input.remove_prefix(at + kPartSeparator.size());
  }
  parts.emplace_back(input);
  parts.resize(count);
  return parts;
}

void Check(bool holds, const char* property, const std::string& detail) {
  if (holds) return;
  std::fprintf(stderr, "\n== Property failed: %s\n%s\n", property, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

MsgList ReadMerge(Env* env, const std::string& path) { return test::ReadCachedNotices(env, path); }

bool LoadsCompletely(Env* env, const std::string& path) {
  XmlFileDocument file(env, path);
  return file.Load();
}

// Whether the file at |path| loads completely and has the cache file's own
// shape: one top-level "res" of "msglist" elements of "msg" elements whose
// children hold no elements; then every notice is one "msg".
bool IsPlainCache(Env* env, const std::string& path) {
  XmlFileDocument file(env, path);
  if (!file.Load()) return false;
  bool seen_res = false;
  for (const TiXmlElement* res = file.doc().FirstChildElement(); res != nullptr;
       res = res->NextSiblingElement()) {
    if (res->ValueStr() != "res" || seen_res) return false;
    seen_res = true;
    for (const TiXmlElement* list = res->FirstChildElement(); list != nullptr;
         list = list->NextSiblingElement()) {
      if (list->ValueStr() != "msglist") return false;
      for (const TiXmlElement* msg = list->FirstChildElement(); msg != nullptr;
           msg = msg->NextSiblingElement()) {
        if (msg->ValueStr() != "msg") return false;
        // A notice with two "id" fields reads as its later id, while a
        // delete takes it for any of them: not the writer's shape.
        int ids = 0;
        for (const TiXmlElement* field = msg->FirstChildElement(); field != nullptr;
             field = field->NextSiblingElement()) {
          if (field->FirstChildElement() != nullptr) return false;
          if (field->ValueStr() == "id" && ++ids > 1) return false;
        }
      }
    }
  }
  return true;
}

std::map<std::string, std::string> KeptCopies(const test::MemoryEnv& env, const std::string& path) {
  std::map<std::string, std::string> copies;
  const std::string prefix = path + kDamagedCopySuffix;
  for (const auto& [name, bytes] : env.Files()) {
    if (name.compare(0, prefix.size(), prefix) == 0) copies[name] = bytes;
  }
  return copies;
}

bool IsKept(const std::map<std::string, std::string>& copies, const std::string& bytes) {
  for (const auto& [name, kept] : copies) {
    if (kept == bytes) return true;
  }
  return false;
}

void CheckRewriteRules(test::MemoryEnv* env, const std::string& path, int replacements_before,
                       const std::string& before, bool before_damaged,
                       const std::map<std::string, std::string>& copies_before) {
  const bool replaced = env->Replacements(path) > replacements_before;
  const std::map<std::string, std::string> copies = KeptCopies(*env, path);
  if (replaced && before_damaged) {
    Check(IsKept(copies, before), "a damaged file is kept byte for byte before its rewrite",
          "damaged file: " + Quoted(before));
  }
  for (const auto& [name, bytes] : copies_before) {
    Check(IsKept(copies, bytes), "the kept copy of an earlier damage is never lost",
          name + ": " + Quoted(bytes));
  }
  if (replaced) {
    Check(LoadsCompletely(env, path), "a rewritten file loads completely",
          "before: " + Quoted(before) + "\nafter: " + Quoted(env->File(path).value_or("")));
  }
}

bool CacheKeepsText(const std::string& text) {
  const bool cdata_holds = text.find("]]>") == std::string::npos &&
                           text.find('\r') == std::string::npos &&
                           text.find('\0') == std::string::npos;
  return cdata_holds || PlainTextRoundTrips(text);
}

bool CacheKeepsTexts(const MsgItem& item) {
  return CacheKeepsText(item.id) && CacheKeepsText(item.title) && CacheKeepsText(item.content) &&
         CacheKeepsText(item.url) && CacheKeepsText(item.startDate) &&
         CacheKeepsText(item.endDate);
}

namespace {

void CollectPlainTextsNotKept(const TiXmlNode& node, std::set<std::string>* not_kept) {
  for (const TiXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
    const TiXmlText* text = child->ToText();
    if (text != nullptr && !text->CDATA() && !PlainTextRoundTrips(text->ValueStr())) {
      not_kept->insert(text->Value());
    }
    CollectPlainTextsNotKept(*child, not_kept);
  }
}

}  // namespace

std::set<std::string> PlainTextsNotKept(Env* env, const std::string& path) {
  XmlFileDocument file(env, path);
  file.Load();
  std::set<std::string> not_kept;
  CollectPlainTextsNotKept(file.doc(), &not_kept);
  return not_kept;
}

MsgItem AsRewritten(const MsgItem& item, const std::set<std::string>& not_kept) {
  MsgItem back = item;
  for (std::string* text :
       {&back.id, &back.title, &back.content, &back.url, &back.startDate, &back.endDate}) {
    if (not_kept.count(*text) == 0) continue;
    // Printed as the cache file prints a plain text and read as UTF-8, as
    // PlainTextRoundTrips does.
    std::string xml = "\xEF\xBB\xBF<x>";
    TiXmlBase::EncodeString(*text, &xml);
    xml += "</x>";
    TiXmlDocument doc;
    ParseXmlText(xml, &doc);
    const TiXmlElement* element = doc.FirstChildElement();
    const TiXmlNode* child = element != nullptr ? element->FirstChild() : nullptr;
    *text = child != nullptr && child->ToText() != nullptr ? child->Value() : "";
  }
  return back;
}

bool KeptThroughRewrite(const MsgItem& before, const MsgItem& after,
                        const std::set<std::string>& not_kept) {
  return SameTexts(before, after) || SameTexts(AsRewritten(before, not_kept), after);
}

bool RewriteKeeps(const MsgItem& item) {
  return IsValidUtf8(item.id) && IsValidUtf8(item.title) && IsValidUtf8(item.content) &&
         IsValidUtf8(item.url) && IsValidUtf8(item.startDate) && IsValidUtf8(item.endDate) &&
         CacheKeepsTexts(item);
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, code = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, code = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, code = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      code = (code << 6) | (t & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string Describe(const MsgItem& item) {
  return "{id " + Quoted(item.id) + ", title " + Quoted(item.title) + ", content " +
         Quoted(item.content) + ", url " + Quoted(item.url) + ", startDate " +
         Quoted(item.startDate) + ", endDate " + Quoted(item.endDate) + "}";
}

std::string Describe(const MsgList& list) {
  std::string out = std::to_string(list.size()) + " notices";
  for (const MsgItem& item : list) out += "\n  " + Describe(item);
  return out;
}

bool SameTexts(const MsgItem& a, const MsgItem& b) {
  return a.id == b.id && a.title == b.title && a.content == b.content && a.url == b.url &&
         a.startDate == b.startDate && a.endDate == b.endDate;
}

std::string Quote(std::string_view text) { return Quoted(text); }

}  // namespace wendle::fuzz
