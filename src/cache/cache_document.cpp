#include "cache/cache_document.h"

#include <algorithm>
#include <new>
#include <utility>

#include "notice/xml_nesting.h"
#include "platform/log.h"
#include "platform/utf8_form.h"

namespace wendle {
namespace {

enum class ParseOutcome { kComplete, kPartial, kRefused };

bool StartsWithByteOrderMark(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

// |stop|, when not null, receives where TinyXML stops reading a text that
// it does not read whole.
ParseOutcome ParseChecked(const PaddedXmlText& padded, TiXmlDocument* doc,
                          XmlReadStop* stop = nullptr) {
  if (XmlNestingDepth(padded, kMaxXmlNesting, XmlReading::kDetectEncoding, stop) >
      kMaxXmlNesting) {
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

// TinyXML's lexical helpers are protected members of its base class.
class Lexer : public TiXmlBase {
 public:
  using TiXmlBase::IsAlpha;
  using TiXmlBase::IsAlphaNum;
  using TiXmlBase::StringEqual;
};

// Whether TinyXML reads |name| back whole as an element or attribute name.
bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  auto byte = [](char c) { return static_cast<unsigned char>(c); };
  if (!Lexer::IsAlpha(byte(name[0]), TIXML_ENCODING_UNKNOWN) && name[0] != '_') return false;
  for (char c : name.substr(1)) {
    if (!Lexer::IsAlphaNum(byte(c), TIXML_ENCODING_UNKNOWN) && c != '_' && c != '-' && c != '.' &&
        c != ':') {
      return false;
    }
  }
  return true;
}

// The entity TiXmlBase::EncodeString writes for the ASCII byte |c|, or null
// for one it writes as it is.
const char* EntityFor(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return nullptr;
  }
}

// Appends |value| to |out| as TiXmlBase::EncodeString writes it (the five
// XML entities, every byte below 32 as "&#xNN;", the rest as it is), in
// runs rather than byte by byte. When |utf8|, |value| must be well-formed
// UTF-8, checked in the same pass: otherwise nothing is appended and false
// is returned.
bool AppendEscaped(std::string_view value, bool utf8, std::string* out) {
  const size_t start = out->size();
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  const auto* const end = p + value.size();
  const auto* run = p;
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      if (!utf8) {
        ++p;
        continue;
      }
      const size_t length = WellFormedUtf8SequenceLength(p, end);
      if (length == 0) {
        out->resize(start);
        return false;
      }
      p += length;
      continue;
    }
    const char* entity = EntityFor(c);
    if (entity == nullptr && c >= 32) {
      ++p;
      continue;
    }
    out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (entity != nullptr) {
      *out += entity;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      *out += "&#x";
      *out += kHex[c >> 4];
      *out += kHex[c & 0x0F];
      *out += ';';
    }
    run = ++p;
  }
  out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
  return true;
}

bool CdataCanHold(std::string_view value) {
  return value.find("]]>") == std::string_view::npos &&
         value.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos;
}

// TinyXML's Print(FILE*, depth) of a document, into |out|, checked as it is
// printed: each node is printed only in a form that the reader gives back
// as the same node, read in the encoding the reader will be in at that
// point of the file. Values are written up to their first zero byte, as its
// "%s" formats do.
class CheckedPrinter {
 public:
  CheckedPrinter(bool byte_order_mark, std::string* out, PrintChanges* changes)
      : out_(out), changes_(changes), utf8_(byte_order_mark) {}

  void TopLevel(const TiXmlNode& node) {
    if (Print(node, 0)) *out_ += '\n';
  }

 private:
  void Drop(const char* what) {
    if (changes_ == nullptr) return;
    if (changes_->dropped++ == 0) changes_->first_dropped = what;
  }

  // Prints the text |text| at |depth|; returns false where it was left out.
  // The reader steps over a UTF-8 sequence by its lead byte alone, so in a
  // file read as UTF-8 a plain text that is not UTF-8 may take the bytes
  // after it along (the "<" of the end tag among them): it is printed as a
  // CDATA section, which is read byte by byte, where one can hold it.
  bool PrintText(const TiXmlText& text, int depth) {
    const std::string& value = text.ValueStr();
    if (!text.CDATA() || !CdataCanHold(value)) {
      // Outside every element the reader stops at a plain text.
      if (depth > 0 && AppendEscaped(value, utf8_, out_)) return true;
      if (depth == 0 || !CdataCanHold(value)) {
        Drop("a text");
        return false;
      }
      if (changes_ != nullptr) ++changes_->as_cdata;
    }
    *out_ += '\n';
    AppendIndent(depth, out_);
    *out_ += "<![CDATA[";
    *out_ += text.Value();
    *out_ += "]]>\n";
    return true;
  }

  // Prints |node| at |depth|; returns false where it was left out.
  bool Print(const TiXmlNode& node, int depth) {
    switch (node.Type()) {
      case TiXmlNode::TINYXML_ELEMENT:
        return PrintElement(*node.ToElement(), depth);
      case TiXmlNode::TINYXML_TEXT:
        return PrintText(*node.ToText(), depth);
      case TiXmlNode::TINYXML_COMMENT: {
        std::string_view value = node.Value();
        // The reader ends a comment at its first "-->"; a CR would come back
        // as a LF.
        if (value.find("-->") != std::string_view::npos ||
            value.find('\r') != std::string_view::npos) {
          Drop("a comment");
          return false;
        }
        AppendIndent(depth, out_);
        *out_ += "<!--";
        *out_ += value;
        *out_ += "-->";
        return true;
      }
      case TiXmlNode::TINYXML_UNKNOWN: {
        if (!UnknownReadsBack(node.Value())) {
          Drop("an unknown node");
          return false;
        }
        AppendIndent(depth, out_);
        *out_ += '<';
        *out_ += node.Value();
        *out_ += '>';
        return true;
      }
      case TiXmlNode::TINYXML_DECLARATION:
        return PrintDeclaration(*node.ToDeclaration(), depth);
      default:
        return false;
    }
  }

  // The reader reads "<" + value + ">" as an unknown node again when it
  // starts as no other node does and holds no ">".
  static bool UnknownReadsBack(std::string_view value) {
    if (value.find_first_of("\r>") != std::string_view::npos) return false;
    const std::string tag = "<" + std::string(value);
    if (Lexer::StringEqual(tag.c_str(), "<?xml", true, TIXML_ENCODING_UNKNOWN) ||
        tag.starts_with("<!--") || tag.starts_with("<![CDATA[")) {
      return false;
    }
    return value.empty() || (!Lexer::IsAlpha(static_cast<unsigned char>(value[0]),
                                             TIXML_ENCODING_UNKNOWN) &&
                             value[0] != '_');
  }

  bool PrintDeclaration(const TiXmlDeclaration& declaration, int depth) {
    // TinyXML prints a declaration's values between double quotes as they
    // are: a value holding a quote, say, would end early on reading, and its
    // rest read as other nodes, and a CR (from a character reference) would
    // come back as a LF. It is printed where it reads back whole, with the
    // same values.
    std::string printed;
    declaration.Print(nullptr, depth, &printed);
    const size_t length = printed.size();
    printed.append(4, '\0');  // as PaddedXmlText, for a lead byte at the end
    TiXmlDeclaration back;
    const char* end = back.Parse(printed.c_str(), nullptr, Encoding());
    if (end != printed.c_str() + length || printed.find('\r') != std::string::npos ||
        std::string_view(back.Version()) != declaration.Version() ||
        std::string_view(back.Encoding()) != declaration.Encoding() ||
        std::string_view(back.Standalone()) != declaration.Standalone()) {
      Drop("a declaration");
      return false;
    }
    out_->append(printed, 0, length);
    // The reader takes the encoding from the first declaration at the top.
    if (depth == 0 && !utf8_ && !legacy_) {
      const char* name = declaration.Encoding();
      utf8_ = *name == '\0' || Lexer::StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
              Lexer::StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN);
      legacy_ = !utf8_;
    }
    return true;
  }

  bool PrintElement(const TiXmlElement& element, int depth) {
    if (depth >= kMaxXmlNesting || !IsXmlName(element.ValueStr())) {
      Drop("an element");
      return false;
    }
    AppendIndent(depth, out_);
    *out_ += '<';
    *out_ += element.Value();
    for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
      // The reader steps over a lead byte's sequence in a value as in a text.
      if (!IsXmlName(a->NameTStr()) || (utf8_ && !IsWellFormedUtf8(a->ValueStr()))) {
        Drop("an attribute");
        continue;
      }
      *out_ += ' ';
      a->Print(nullptr, depth, out_);
    }
    const TiXmlNode* first = element.FirstChild();
    if (first == nullptr) {
      *out_ += " />";
    } else if (first == element.LastChild() && first->ToText() != nullptr) {
      *out_ += '>';
      PrintText(*first->ToText(), depth + 1);
      *out_ += "</";
      *out_ += element.Value();
      *out_ += '>';
    } else {
      *out_ += '>';
      for (const TiXmlNode* child = first; child != nullptr; child = child->NextSibling()) {
        if (child->ToText() != nullptr) {
          Print(*child, depth + 1);
          continue;
        }
        // The line feed goes with the node; nothing of a node left out.
        const size_t before = out_->size();
        *out_ += '\n';
        if (!Print(*child, depth + 1)) out_->resize(before);
      }
      *out_ += '\n';
      AppendIndent(depth, out_);
      *out_ += "</";
      *out_ += element.Value();
      *out_ += '>';
    }
    return true;
  }

  TiXmlEncoding Encoding() const {
    if (utf8_) return TIXML_ENCODING_UTF8;
    return legacy_ ? TIXML_ENCODING_LEGACY : TIXML_ENCODING_UNKNOWN;
  }

  std::string* const out_;
  PrintChanges* const changes_;
  // How the reader reads the file at the point being printed: as UTF-8
  // (after a byte-order mark, or from a first declaration naming UTF-8 or
  // no encoding), as a legacy encoding (a first declaration naming
  // another), or byte by byte before any declaration.
  bool utf8_;
  bool legacy_ = false;
};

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

std::string XmlDocumentBytes(const TiXmlDocument& doc, bool byte_order_mark, size_t size_hint,
                             PrintChanges* changes) {
  std::string out;
  out.reserve(size_hint);
  if (byte_order_mark) out = "\xEF\xBB\xBF";
  CheckedPrinter printer(byte_order_mark, &out, changes);
  for (const TiXmlNode* node = doc.FirstChild(); node != nullptr; node = node->NextSibling()) {
    printer.TopLevel(*node);
  }
  // A byte-order mark alone would load as an empty document, in error; no
  // bytes load as no file.
  if (byte_order_mark && out.size() == 3) out.clear();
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
  stop_offset_ = 0;
  unfinished_ = 0;
  stop_reason_.clear();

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
  XmlReadStop stop;
  ParseOutcome outcome = ParseChecked(text, &doc_, &stop);
  byte_order_mark_ =
      outcome != ParseOutcome::kRefused && StartsWithByteOrderMark({text.c_str(), text.size()});
  if (outcome == ParseOutcome::kComplete) return true;
  damaged_ = true;
  damaged_readable_ = true;
  stop_offset_ = std::min(stop.offset, text.size());
  if (outcome == ParseOutcome::kRefused) {
    stop_reason_ = "its elements nest deeper than " + std::to_string(kMaxXmlNesting) + " levels";
  } else {
    unfinished_ = stop.unfinished;
    // Cut short: what could not be read runs to the end of the file, and no
    // tag ends after it.
    const std::string_view rest(text.c_str() + stop_offset_, text.size() - stop_offset_);
    if (unfinished_ > 0 && rest.find('>') == std::string_view::npos) {
      stop_reason_ = "it ends inside an element";
    } else if (!doc_.Error()) {
      stop_reason_ = "text follows its last element";
    } else {
      stop_reason_ = doc_.ErrorDesc();
      while (!stop_reason_.empty() && stop_reason_.back() == '.') stop_reason_.pop_back();
    }
  }
  damaged_bytes_ = as_read ? std::string(text.c_str(), text.size()) : std::move(bytes);
  return false;
}

std::string DamagedCopyPath(const std::string& path, int age) {
  std::string copy = path + kDamagedCopySuffix;
  if (age > 0) copy += "." + std::to_string(age);
  return copy;
}

namespace {

void SetError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

}  // namespace

XmlFileDocument::ReadStop XmlFileDocument::read_stop() const {
  ReadStop stop;
  stop.size = loaded_bytes_;
  stop.reason = stop_reason_;
  // The offset was counted in the parsed text: the file's bytes up to its
  // first zero byte, each CR LF and lone CR made one LF.
  const std::string& bytes = damaged_bytes_;
  size_t parsed = 0;
  size_t at = 0;
  stop.line = 1;
  size_t line_start = 0;
  while (at < bytes.size() && bytes[at] != '\0' && parsed < stop_offset_) {
    const char c = bytes[at++];
    if (c == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    if (c == '\r' || c == '\n') {
      ++stop.line;
      line_start = at;
    }
    ++parsed;
  }
  stop.offset = at;
  stop.column = at - line_start + 1;
  return stop;
}

std::vector<TiXmlElement*> XmlFileDocument::UnfinishedElements() {
  std::vector<TiXmlElement*> elements;
  TiXmlNode* node = doc_.LastChild();
  for (int level = 0; level < unfinished_ && node != nullptr && node->ToElement() != nullptr;
       ++level) {
    elements.push_back(node->ToElement());
    node = node->LastChild();
  }
  return elements;
}

void XmlFileDocument::RemoveUnfinished(TiXmlElement* element) {
  element->Parent()->RemoveChild(element);
  unfinished_ = 0;
}

bool XmlFileDocument::KeepDamagedCopy(std::string* error) {
  // A file that loaded completely is read again for its copy (it is not
  // kept in memory): the caller's rewrite lock keeps it as it was loaded.
  if (!damaged_readable_ && (damaged_ || !env_->ReadFile(path_, &damaged_bytes_))) {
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

bool XmlFileDocument::PrintGuarded(std::string* bytes, std::string* error) {
  // A document saved after it was loaded prints about as long as the file
  // was, a little longer for what was added: room for half as much again.
  PrintChanges changes;
  *bytes = XmlDocumentBytes(doc_, byte_order_mark_, loaded_bytes_ + loaded_bytes_ / 2 + 4096,
                            &changes);
  // A node left out of a file that loaded completely came from that file
  // (this library writes none): the file is kept as a damaged one.
  const bool dropped_from_file = changes.dropped > 0 && loaded_bytes_ > 0;
  if ((damaged_ || dropped_from_file) && !kept_copy_) {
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
  if (changes.dropped > 0) {
    WENDLE_LOG(2,
               "[XmlFileDocument]%s holds %s that would not load back as written: rewritten "
               "without %d such node%s.",
               path_.c_str(), changes.first_dropped.c_str(), changes.dropped,
               changes.dropped == 1 ? "" : "s");
  }
  return true;
}

bool XmlFileDocument::Save(std::string* error) {
  std::string bytes;
  if (!PrintGuarded(&bytes, error)) return false;
  return env_->ReplaceFile(path_, bytes, error);
}

bool XmlFileDocument::Stage(std::string* error) {
  std::string bytes;
  if (!PrintGuarded(&bytes, error)) return false;
  staged_bytes_ = bytes;
  // Load's state after reading these bytes from the file.
  doc_.Clear();
  doc_.ClearError();
  byte_order_mark_ = false;
  damaged_ = false;
  damaged_readable_ = false;
  damaged_bytes_.clear();
  stop_offset_ = 0;
  unfinished_ = 0;
  stop_reason_.clear();
  LoadBytes(std::move(bytes));
  return true;
}

bool XmlFileDocument::SaveStaged(std::string* error) {
  return env_->ReplaceFile(path_, staged_bytes_, error);
}

}  // namespace wendle
