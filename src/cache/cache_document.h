// XML documents read from memory or from a file and written back whole,
// with TinyXML's observable behaviour and guards TinyXML lacks: a text
// nested deeper than kMaxXmlNesting is refused before it is parsed, a file
// is replaced atomically, every print loads back whole and as the same
// markup (a node that would not is left out), and a damaged file is kept
// aside before it is rewritten. All file access goes through Env.
#ifndef WENDLE_CACHE_CACHE_DOCUMENT_H_
#define WENDLE_CACHE_CACHE_DOCUMENT_H_

#include <tinyxml.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// What XmlDocumentBytes printed otherwise than SaveFile would, so that its
// bytes load back as printed.
struct PrintChanges {
  // Nodes (and attributes) left out, with everything below them, because
  // their print would not load back as the same node, or would change how
  // the rest of the file is read.
  int dropped = 0;
  // What the first of them was, in a few words ("a declaration").
  std::string first_dropped;
  // Plain texts printed as CDATA sections: bytes that are not UTF-8, where
  // the file is read as UTF-8, which would take the bytes after them along.
  int as_cdata = 0;
};

// The bytes TiXmlDocument::SaveFile writes for |doc|: the UTF-8 byte-order
// mark when |byte_order_mark|, then TinyXML's formatted print of every
// top-level node, each followed by a line feed. On Windows, where SaveFile
// writes through a text-mode stream, every line feed is CR LF.
// |size_hint| is room reserved up front for the bytes, so that a large
// document's text is not copied each time it outgrows its buffer.
//
// The bytes always load back completely and as the same markup: the same
// nodes in the same order, with the same element and attribute names and
// the same declaration, comment and unknown values. (Texts and attribute
// values come back too, but where the format cannot keep them: blanks at
// the ends of a plain text, or two together, are trimmed and condensed.)
// Where SaveFile's print of a node would not, the node is printed another
// way or left out, as *changes (when not null) says: a plain text that is
// not UTF-8 where the file is read as UTF-8 becomes a CDATA section when
// one can hold it; left out are such a text that none can hold, such an
// attribute, a declaration whose values do not read back (a quote in a
// value, say), a comment holding "-->" or a CR, an unknown node that would
// read back as another kind, a plain text outside every element, and an
// element with an invalid name or nested deeper than kMaxXmlNesting.
std::string XmlDocumentBytes(const TiXmlDocument& doc, bool byte_order_mark,
                             size_t size_hint = 0, PrintChanges* changes = nullptr);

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
  const TiXmlDocument& doc() const { return doc_; }
  const std::string& path() const { return path_; }

  // Whether the last Load found a file that exists but did not load
  // completely (unreadable, malformed, cut short, nested too deep).
  bool damaged() const { return damaged_; }
  // Whether the last Load found a file that exists but whose bytes could not
  // be read (damaged, with nothing loaded).
  bool unreadable() const { return damaged_ && !damaged_readable_; }

  // Where the last Load stopped reading a damaged file whose bytes it read:
  // the offset of the first byte that did not reach the document whole, its
  // line and column (from 1; a CR LF, a lone CR and a LF each end a line),
  // the file's size, and why, in a short phrase.
  struct ReadStop {
    size_t offset = 0;
    size_t line = 0;
    size_t column = 0;
    size_t size = 0;
    std::string reason;
  };
  ReadStop read_stop() const;

  // After a Load that found the file damaged: the elements that the damage
  // left unfinished, their content or their start tag cut short, outermost
  // first (each the last child of the one before). Empty otherwise, and
  // once the document has been changed through this object's methods.
  // REQUIRES: the document has not been changed since the Load.
  std::vector<TiXmlElement*> UnfinishedElements();
  // Removes |element| (one of UnfinishedElements(), with everything below
  // it) from the document.
  void RemoveUnfinished(TiXmlElement* element);

  // Writes the whole document to the path, replacing the file (atomically
  // where the system allows): on failure the previous file is left byte for
  // byte. The bytes are XmlDocumentBytes's, which load back completely and
  // as the same markup; a byte-order mark is written when the loaded file
  // began with one. When the last Load found the file damaged, or when the
  // print left a node out (one the file held that would not load back as
  // printed), the loaded file's bytes are first kept as the newest damaged
  // copy, the older copies moving one place back (once per object; a file
  // whose bytes the newest copy already holds is not kept twice); a node
  // left out is logged at level 2. When no copy can be kept the file is not
  // replaced. Returns whether the file was replaced; otherwise, when
  // |error| is not null, *error says why (the system's reason where the
  // system refused).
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
  // The document's bytes for Save and Stage, with Save's guards applied.
  bool PrintGuarded(std::string* bytes, std::string* error);
  // Keeps the loaded file's bytes as the newest damaged copy.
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
  // Where the last Load stopped in a damaged file: the offset in the text
  // that was parsed (its line ends normalized), the unfinished elements,
  // and TinyXML's error, if it gave one.
  size_t stop_offset_ = 0;
  int unfinished_ = 0;
  std::string stop_reason_;
};

}  // namespace wendle

#endif  // WENDLE_CACHE_CACHE_DOCUMENT_H_
