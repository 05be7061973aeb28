#include "cache/cache_document.h"

#include <new>
#include <utility>

#include "cache/xml_nesting.h"
#include "platform/log.h"

namespace wendle {
namespace {

enum class ParseOutcome { kComplete, kPartial, kRefused };

bool StartsWithByteOrderMark(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

ParseOutcome ParseChecked(const PaddedXmlText& padded, TiXmlDocument* doc) {
  if (XmlNestingDepth(padded, kMaxXmlNesting) > kMaxXmlNesting) {
    // Treated as a text that could not be read at all.
    doc->SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return ParseOutcome::kRefused;
  }
  const char* end = doc->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  // Parse stops without an error at text outside every element; what
  // follows is then not in the document.
  bool complete = !doc->Error() && (end == nullptr || *end == '\0');
  return complete ? ParseOutcome::kComplete : ParseOutcome::kPartial;
}

void AppendIndent(int depth, std::string* out) { out->append(static_cast<size_t>(depth) * 4, ' '); }

// TinyXML's Print(FILE*, depth) of one node, into |out|. Values are written
// up to their first zero byte, as its "%s" formats do.
void PrintNode(const TiXmlNode& node, int depth, std::string* out) {
  switch (node.Type()) {
    case TiXmlNode::TINYXML_ELEMENT: {
      const TiXmlElement& element = *node.ToElement();
      AppendIndent(depth, out);
      *out += '<';
      *out += element.Value();
      for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
        *out += ' ';
        a->Print(nullptr, depth, out);
      }
      const TiXmlNode* first = element.FirstChild();
      if (first == nullptr) {
        *out += " />";
      } else if (first == element.LastChild() && first->ToText() != nullptr) {
        *out += '>';
        PrintNode(*first, depth + 1, out);
        *out += "</";
        *out += element.Value();
        *out += '>';
      } else {
        *out += '>';
        for (const TiXmlNode* child = first; child != nullptr; child = child->NextSibling()) {
          if (child->ToText() == nullptr) *out += '\n';
          PrintNode(*child, depth + 1, out);
        }
        *out += '\n';
        AppendIndent(depth, out);
        *out += "</";
        *out += element.Value();
        *out += '>';
      }
      break;
    }
    case TiXmlNode::TINYXML_TEXT: {
      const TiXmlText& text = *node.ToText();
      if (text.CDATA()) {
        *out += '\n';
        AppendIndent(depth, out);
        *out += "<![CDATA[";
        *out += text.Value();
        *out += "]]>\n";
      } else {
        TiXmlBase::EncodeString(text.ValueStr(), out);
      }
      break;
    }
    case TiXmlNode::TINYXML_COMMENT:
      AppendIndent(depth, out);
      *out += "<!--";
      *out += node.Value();
      *out += "-->";
      break;
    case TiXmlNode::TINYXML_UNKNOWN:
      AppendIndent(depth, out);
      *out += '<';
      *out += node.Value();
      *out += '>';
      break;
    case TiXmlNode::TINYXML_DECLARATION: {
      std::string declaration;
      node.ToDeclaration()->Print(nullptr, depth, &declaration);
      *out += declaration;
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool ParseXmlText(std::string_view text, TiXmlDocument* doc) {
  return ParseChecked(PaddedXmlText(text), doc) == ParseOutcome::kComplete;
}

std::string NormalizeLineEnds(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::string text;
  text.reserve(bytes.size() + 4);  // room for PaddedXmlText's zero bytes
  while (!bytes.empty()) {
    size_t cr = bytes.find('\r');
    text.append(bytes.substr(0, cr));
    if (cr == std::string_view::npos) break;
    text += '\n';
    bytes.remove_prefix(cr + 1);
    if (!bytes.empty() && bytes.front() == '\n') bytes.remove_prefix(1);
  }
  return text;
}

std::string XmlDocumentBytes(const TiXmlDocument& doc, bool byte_order_mark, size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
  if (byte_order_mark) out = "\xEF\xBB\xBF";
  for (const TiXmlNode* node = doc.FirstChild(); node != nullptr; node = node->NextSibling()) {
    PrintNode(*node, 0, &out);
    out += '\n';
  }
#if defined(_WIN32)
  // SaveFile writes through a text-mode stream on Windows: every line feed
  // reaches the file as CR LF.
  std::string crlf;
  crlf.reserve(out.size() + out.size() / 16);
  for (char c : out) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
#else
  return out;
#endif
}

XmlFileDocument::XmlFileDocument(Env* env, std::string path)
    : env_(env), path_(std::move(path)), doc_(path_) {
  // Nothing reads the positions of nodes in the file; not counting rows and
  // columns roughly halves the time TinyXML takes to parse.
  doc_.SetTabSize(0);
}

std::unique_ptr<XmlFileDocument> XmlFileDocument::Create(Env* env, const std::string& path) {
  try {
    return std::make_unique<XmlFileDocument>(env, path);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool XmlFileDocument::Load() {
  doc_.Clear();
  doc_.ClearError();
  byte_order_mark_ = false;
  loaded_bytes_ = 0;
  damaged_ = false;
  damaged_readable_ = false;
  damaged_bytes_.clear();

  std::string bytes;
  if (!env_->ReadFile(path_, &bytes)) {
    doc_.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    damaged_ = env_->FileExists(path_);
    return false;
  }
  return LoadBytes(std::move(bytes));
}

bool XmlFileDocument::LoadBytes(std::string bytes) {
  loaded_bytes_ = bytes.size();
  if (bytes.empty()) {
    // Nothing to read and nothing worth keeping.
    doc_.SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  // Most files hold neither CR nor zero bytes: then they are parsed as read.
  bool as_read = bytes.find('\r') == std::string::npos && bytes.find('\0') == std::string::npos;
  PaddedXmlText text(as_read ? std::move(bytes) : NormalizeLineEnds(bytes));
  ParseOutcome outcome = ParseChecked(text, &doc_);
  byte_order_mark_ =
      outcome != ParseOutcome::kRefused && StartsWithByteOrderMark({text.c_str(), text.size()});
  if (outcome == ParseOutcome::kComplete) return true;
  damaged_ = true;
  damaged_readable_ = true;
  damaged_bytes_ = as_read ? std::string(text.c_str(), text.size()) : std::move(bytes);
  return false;
}

std::string DamagedCopyPath(const std::string& path, int age) {
  std::string copy = path + kDamagedCopySuffix;
  if (age > 0) copy += "." + std::to_string(age);
  return copy;
}

namespace {

bool SameMarkup(const TiXmlNode& printed, const TiXmlNode& read);

// The next sibling from |node| on (|node| itself included) that is not a
// text, or null.
const TiXmlNode* SkipTexts(const TiXmlNode* node) {
  while (node != nullptr && node->ToText() != nullptr) node = node->NextSibling();
  return node;
}

// Whether the children of |printed| and |read|, texts left out, are the
// same markup in the same order.
bool SameChildMarkup(const TiXmlNode& printed, const TiXmlNode& read) {
  const TiXmlNode* a = SkipTexts(printed.FirstChild());
  const TiXmlNode* b = SkipTexts(read.FirstChild());
  for (; a != nullptr && b != nullptr;
       a = SkipTexts(a->NextSibling()), b = SkipTexts(b->NextSibling())) {
    if (!SameMarkup(*a, *b)) return false;
  }
  return a == nullptr && b == nullptr;
}

// Whether |read|, a node of the document read back from the print of the
// document holding |printed|, is the same markup: the same kind of node,
// with the same name and attribute names for an element, the same values
// for a declaration, comment or unknown node, and the same markup below it.
// Texts and attribute values are left out: TinyXML prints them escaped,
// and they come back as they were but where the file cannot keep them
// (bytes that are not UTF-8, whose lead byte takes the "&" of the next
// character reference; blanks that are trimmed or condensed; a text of a
// byte-order mark alone, which is dropped), which changes texts and values
// and no other node. Declarations, comments and unknown nodes are printed
// as they were read, unescaped, and so may come back as other nodes.
bool SameMarkup(const TiXmlNode& printed, const TiXmlNode& read) {
  if (printed.Type() != read.Type()) return false;
  switch (printed.Type()) {
    case TiXmlNode::TINYXML_ELEMENT: {
      if (printed.ValueStr() != read.ValueStr()) return false;
      const TiXmlAttribute* a = printed.ToElement()->FirstAttribute();
      const TiXmlAttribute* b = read.ToElement()->FirstAttribute();
      for (; a != nullptr && b != nullptr; a = a->Next(), b = b->Next()) {
        if (a->NameTStr() != b->NameTStr()) return false;
      }
      return a == nullptr && b == nullptr && SameChildMarkup(printed, read);
    }
    case TiXmlNode::TINYXML_DECLARATION: {
      const TiXmlDeclaration& a = *printed.ToDeclaration();
      const TiXmlDeclaration& b = *read.ToDeclaration();
      return std::string_view(a.Version()) == b.Version() &&
             std::string_view(a.Encoding()) == b.Encoding() &&
             std::string_view(a.Standalone()) == b.Standalone();
    }
    default:
      // Comments and unknown nodes, printed by their values up to a zero
      // byte.
      return std::string_view(printed.Value()) == read.Value();
  }
}

// Whether |bytes|, the print of |doc|, read back as Load reads a file, load
// completely and as the same markup as |doc| (SameMarkup). An empty file
// loads as no file, with nothing lost.
bool ReadsBackAsPrinted(const std::string& bytes, const TiXmlDocument& doc) {
  if (bytes.empty()) return true;
  TiXmlDocument check;
  check.SetTabSize(0);
  bool as_written = bytes.find('\r') == std::string::npos && bytes.find('\0') == std::string::npos;
  return ParseXmlText(as_written ? bytes : NormalizeLineEnds(bytes), &check) &&
         SameChildMarkup(doc, check);
}

// Whether the printed |bytes| hold an XML declaration other than the one
// this library writes at the start of its files. TinyXML prints a
// declaration's values between double quotes as it read them, so a
// declaration that came from other text (a quote inside a value, say) may
// print as something that does not load back, or that loads back as other
// markup, although the file it came from loaded completely.
bool HoldsForeignDeclaration(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  constexpr std::string_view kOwnDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
  size_t from = bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  if (bytes.substr(from).starts_with(kOwnDeclaration)) from += kOwnDeclaration.size();
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  for (size_t at = bytes.find("<?", from); at != std::string_view::npos;
       at = bytes.find("<?", at + 2)) {
    // TinyXML takes "<?xml" in any case for a declaration.
    if (at + 5 <= bytes.size() && lower(bytes[at + 2]) == 'x' && lower(bytes[at + 3]) == 'm' &&
        lower(bytes[at + 4]) == 'l') {
      return true;
    }
  }
  return false;
}

void SetError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

}  // namespace

bool XmlFileDocument::KeepDamagedCopy(std::string* error) {
  if (!damaged_readable_) {
    SetError(error, "the damaged file cannot be read");
    return false;
  }
  // From the oldest kept place to the newest: each copy moves one place
  // back, the oldest is dropped, and a failure on the way loses nothing that
  // is not also in the place behind it.
  std::string newest;
  const std::string newest_path = DamagedCopyPath(path_, 0);
  if (env_->FileExists(newest_path)) {
    if (!env_->ReadFile(newest_path, &newest)) {
      SetError(error, "the kept copy " + newest_path + " cannot be read");
      return false;
    }
    if (newest == damaged_bytes_) return true;  // kept by an earlier call
    for (int age = kDamagedCopiesKept - 2; age >= 1; --age) {
      const std::string from = DamagedCopyPath(path_, age);
      if (!env_->FileExists(from)) continue;
      std::string bytes;
      if (!env_->ReadFile(from, &bytes)) {
        SetError(error, "the kept copy " + from + " cannot be read");
        return false;
      }
      if (!env_->ReplaceFile(DamagedCopyPath(path_, age + 1), bytes, error)) return false;
    }
    if (!env_->ReplaceFile(DamagedCopyPath(path_, 1), newest, error)) return false;
  }
  return env_->ReplaceFile(newest_path, damaged_bytes_, error);
}

bool XmlFileDocument::GuardRewrite(const std::string& bytes, std::string* error) {
  if (!damaged_) {
    if (HoldsForeignDeclaration(bytes) && !ReadsBackAsPrinted(bytes, doc_)) {
      WENDLE_LOG(3, "[XmlFileDocument]rewrite of %s would not load back, not rewritten.",
                 path_.c_str());
      SetError(error, "the rewrite would not load back");
      return false;
    }
    return true;
  }
  if (!ReadsBackAsPrinted(bytes, doc_)) {
    WENDLE_LOG(3, "[XmlFileDocument]rewrite of damaged file %s would not load back, not rewritten.",
               path_.c_str());
    SetError(error, "the rewrite of the damaged file would not load back");
    return false;
  }
  if (!kept_copy_) {
    std::string reason;
    if (!KeepDamagedCopy(&reason)) {
      WENDLE_LOG(3, "[XmlFileDocument]cannot keep damaged file %s, not rewritten: %s.",
                 path_.c_str(), reason.c_str());
      SetError(error, "its damaged copy was not kept: " + reason);
      return false;
    }
    WENDLE_LOG(2, "[XmlFileDocument]damaged file kept as %s.", DamagedCopyPath(path_, 0).c_str());
    kept_copy_ = true;
  }
  return true;
}

bool XmlFileDocument::Save(std::string* error) {
  // A document saved after it was loaded prints about as long as the file
  // was, a little longer for what was added: room for half as much again.
  std::string bytes =
      XmlDocumentBytes(doc_, byte_order_mark_, loaded_bytes_ + loaded_bytes_ / 2 + 4096);
  if (!GuardRewrite(bytes, error)) return false;
  return env_->ReplaceFile(path_, bytes, error);
}

bool XmlFileDocument::Stage(std::string* error) {
  std::string bytes =
      XmlDocumentBytes(doc_, byte_order_mark_, loaded_bytes_ + loaded_bytes_ / 2 + 4096);
  if (!GuardRewrite(bytes, error)) return false;
  staged_bytes_ = bytes;
  // Load's state after reading these bytes from the file.
  doc_.Clear();
  doc_.ClearError();
  byte_order_mark_ = false;
  damaged_ = false;
  damaged_readable_ = false;
  damaged_bytes_.clear();
  LoadBytes(std::move(bytes));
  return true;
}

bool XmlFileDocument::SaveStaged(std::string* error) {
  return env_->ReplaceFile(path_, staged_bytes_, error);
}

}  // namespace wendle
