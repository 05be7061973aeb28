// XML documents read from memory or from a file and written back whole,
// with TinyXML's observable behaviour and guards TinyXML lacks: a text
// nested deeper than kMaxXmlNesting is refused before it is parsed, a file
// is replaced atomically, and a damaged file is kept aside before it is
// rewritten, only by a text that loads back whole and as the same markup.
// All file access goes through Env.
#ifndef WENDLE_CACHE_CACHE_DOCUMENT_H_
#define WENDLE_CACHE_CACHE_DOCUMENT_H_

#include <tinyxml.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace wendle {

// Parses |text| (up to its first zero byte) into the empty document |doc| as
// TiXmlDocument::Parse does with automatic encoding detection. A text nested
// deeper than kMaxXmlNesting is not parsed: |doc| stays empty and reports an
// error. Returns whether the whole text was read without error; on a partial
// read |doc| holds what TinyXML built up to the fault, as Parse leaves it.
bool ParseXmlText(std::string_view text, TiXmlDocument* doc);

// What TiXmlDocument::LoadFile does to a file's bytes before it parses them:
// the bytes up to the first zero byte, with each CR LF and each lone CR
// turned into LF.
std::string NormalizeLineEnds(std::string_view bytes);

// The bytes TiXmlDocument::SaveFile writes for |doc|: the UTF-8 byte-order
// mark when |byte_order_mark|, then TinyXML's formatted print of every
// top-level node, each followed by a line feed. On Windows, where SaveFile
// writes through a text-mode stream, every line feed is CR LF.
// |size_hint| is room reserved up front for the bytes, so that a large
// document's text is not copied each time it outgrows its buffer.
std::string XmlDocumentBytes(const TiXmlDocument& doc, bool byte_order_mark,
                             size_t size_hint = 0);

// The suffix of the copy that a damaged file leaves beside itself. The
// last three damaged files are kept: path + kDamagedCopySuffix is the
// newest, then path + kDamagedCopySuffix + ".1", then ".2"; an older one is
// dropped.
inline constexpr char kDamagedCopySuffix[] = ".damaged";
inline constexpr int kDamagedCopiesKept = 3;

// The name of the |age|th newest kept copy of a damaged |path| (0 the newest).
std::string DamagedCopyPath(const std::string& path, int age);

// One XML file as one TinyXML document, for one operation: loaded as
// TiXmlDocument::LoadFile loads it and saved as SaveFile would save it. The
// document does not track positions (its tab size is 0): Row() and Column()
// of its nodes, ErrorRow() and ErrorCol() give no position.
//
//   XmlFileDocument file(env, path);
//   file.Load();                       // result as LoadFile's
//   TiXmlNode* res = file.doc().FirstChild("res");
//   ...change file.doc()...
//   file.Save();                       // atomic; keeps a damaged file aside
class XmlFileDocument {
 public:
  // REQUIRES: |env| outlives the object.
  XmlFileDocument(Env* env, std::string path);
  // The same on the heap; null when memory is exhausted (the one way a
  // document cannot be created).
  static std::unique_ptr<XmlFileDocument> Create(Env* env, const std::string& path);
  XmlFileDocument(const XmlFileDocument&) = delete;
  XmlFileDocument& operator=(const XmlFileDocument&) = delete;

  // Replaces the document with the file's content. A missing or unreadable
  // file leaves the document empty; a malformed one leaves what TinyXML read
  // up to the fault; one nested too deep leaves it empty. Returns whether the
  // file loaded completely.
  bool Load();

  TiXmlDocument& doc() { return doc_; }
  const std::string& path() const { return path_; }

  // Whether the last Load found a file that exists but did not load
  // completely (unreadable, malformed, cut short, nested too deep).
  bool damaged() const { return damaged_; }

  // Writes the whole document to the path, replacing the file (atomically
  // where the system allows): on failure the previous file is left byte for
  // byte. When the last Load found the file damaged, two guards come first:
  // what would be written must itself load completely, and as the same
  // markup: the same nodes, element and attribute names and declaration,
  // comment and unknown values, texts and attribute values aside (else
  // nothing is written: a print of a partly read file can be unreadable in
  // turn, or read as other nodes than the document held), and the damaged
  // file's bytes are kept as the newest damaged copy, the older copies
  // moving one place back (once per object; a file whose bytes the newest
  // copy already holds is not kept twice); when either fails the file is
  // not replaced. A document holding an XML declaration other than the one
  // this library writes is checked the same way, damaged or not (TinyXML
  // prints a declaration's values as it read them, unescaped, which may not
  // load back or load as other nodes). Returns whether the file was
  // replaced; otherwise,
  // when |error| is not null, *error says why (the system's reason where the
  // system refused). A byte-order mark is written when the loaded file began
  // with one.
  bool Save(std::string* error = nullptr);

  // Everything Save does but the write: prints the document and applies
  // its guards (a damaged file's kept copy is written), then replaces the
  // document with what Load would read from a file holding the printed
  // bytes, as if the file had been saved and loaded again by this object.
  // Returns false, with the document unchanged, where Save would have failed
  // before writing (*error says why). The printed bytes wait for
  // SaveStaged. Several saves of one operation thus write the file once.
  bool Stage(std::string* error = nullptr);

  // Writes the bytes of the last Stage to the path, as Save writes its own.
  // REQUIRES: Stage succeeded and the document has not changed since.
  bool SaveStaged(std::string* error = nullptr);

 private:
  // The part of Load after the file's bytes were read.
  bool LoadBytes(std::string bytes);
  // Save's guards for the printed |bytes|: of a damaged file, and of a
  // declaration that may not load back.
  bool GuardRewrite(const std::string& bytes, std::string* error);
  // Keeps the damaged file's bytes as the newest damaged copy.
  bool KeepDamagedCopy(std::string* error);

  Env* const env_;
  const std::string path_;
  TiXmlDocument doc_;
  bool byte_order_mark_ = false;
  // The size of the file as the last Load read it.
  size_t loaded_bytes_ = 0;
  bool damaged_ = false;
  bool damaged_readable_ = false;  // the damaged file's bytes are in damaged_bytes_
  bool kept_copy_ = false;
  std::string damaged_bytes_;
  std::string staged_bytes_;
};

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_DOCUMENT_H_
