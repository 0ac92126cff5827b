// The Word package being built: a copy of the built-in base template that grows by appending
// paragraphs, runs, hyperlinks, tables, pictures and relationships, and is written out as a .docx
// file.
//
// Body content is held as a small tree (paragraphs and tables; runs inside paragraphs, each run
// marked with the hyperlink it belongs to) until flushBody turns it into WordprocessingML; every
// other part of the template is kept as bytes. The tree and its texts live in an arena owned by
// the document: no allocation per run, and a flush frees the whole tree at once, so that a long
// document is held as its XML text, not as a tree of it. Pointers returned by the append
// operations stay valid, whatever is appended later, until the next flush. A document belongs
// to one conversion on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/arena.h"
#include "base/intrusive_list.h"
#include "docx/picture_file.h"
#include "docx/picture_type.h"
#include "docx/streamed_part.h"
#include "support/error.h"

namespace tavrin::docx {

// Relationship types the writers register.
inline constexpr std::string_view kHyperlinkRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
inline constexpr std::string_view kImageRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

using Arena = base::Arena;  // the document's storage
class RelationshipList;     // defined in relationships.h

// A bottom paragraph border: line style ("single") and colour (six hex digits or "auto").
struct Border {
  std::string_view style;
  std::string_view color;
};

// Run shading: pattern ("clear"), pattern colour ("auto") and fill colour.
struct Shading {
  std::string_view pattern;
  std::string_view color;
  std::string_view fill;
};

// Property texts are views into the document's own storage: a setter copies its argument there.
struct ParagraphProperties {
  std::optional<std::string_view> style;  // w:pStyle
  std::optional<Border> bottomBorder;
  std::optional<int> leftIndent;  // twips
};

struct RunProperties {
  std::optional<std::string_view> font;  // ASCII and high-ANSI slots alike
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> strike;
  std::optional<std::string_view> color;      // six hex digits
  std::optional<std::string_view> underline;  // line style, e.g. "single"
  std::optional<Shading> shading;
};

struct Drawing {
  std::int64_t cx = 0;  // EMU
  std::int64_t cy = 0;
  int number = 0;                   // picture number: docPr id and "Image<n>"
  std::string_view relationshipId;  // r:embed
};

// One child of a run: a text element, a line break, a picture, or a piece of a field (its
// begin, separate or end mark, or its instruction), chained in order.
struct RunChild {
  enum class Kind : std::uint8_t { Text, Break, Drawing, FieldChar, FieldInstruction };
  Kind kind = Kind::Text;
  std::string_view text;  // Text, FieldInstruction; FieldChar: "begin", "separate", "end"
  const Drawing* drawing = nullptr;  // Drawing
  RunChild* next = nullptr;
};

// An insertion-ordered chain of nodes linked through their `next` member; iterating yields
// pointers. The nodes live in the document's storage, so a chain owns nothing.
template <class T>
using Chain = base::IntrusiveList<T>;

// A live link around runs: w:hyperlink pointing at a document relationship, or, with an anchor,
// at a bookmark of the document itself.
struct Hyperlink {
  std::string_view relationshipId;
  std::string_view anchor;  // a bookmark name; then there is no relationship
};

// A named place around all of a paragraph's runs, the target of links with its name as anchor.
struct Bookmark {
  int id = 0;
  std::string_view name;
};

class Run {
 public:
  explicit Run(Arena* arena, const Hyperlink* hyperlink = nullptr)
      : arena_(arena), hyperlink_(hyperlink) {}
  // Null while no property has been set.
  const RunProperties* properties() const { return props_; }
  const Chain<RunChild>& children() const { return children_; }
  // The hyperlink the run belongs to; null for a run outside links.
  const Hyperlink* hyperlink() const { return hyperlink_; }

  // Each setter gives the run properties if it has none and replaces an earlier value.
  void setFont(std::string_view family);
  void setBold(bool on = true);
  void setItalic(bool on = true);
  void setStrike(bool on = true);
  void setColor(std::string_view hex);
  void setUnderline(std::string_view style);
  void setShading(std::string_view pattern, std::string_view color, std::string_view fill);

  // A text element after the run's existing children; the text is copied.
  void addText(std::string_view text);
  void addBreak();
  void addDrawing(const Drawing& drawing);
  // A field mark: "begin", "separate" or "end".
  void addFieldChar(std::string_view type);
  // A field instruction such as " TOC \o "1-3" "; the text is copied.
  void addFieldInstruction(std::string_view instruction);

  Run* next = nullptr;

 private:
  RunProperties& ensureProperties();

  Arena* arena_;
  const Hyperlink* hyperlink_;
  RunProperties* props_ = nullptr;
  Chain<RunChild> children_;
};

class Paragraph {
 public:
  explicit Paragraph(Arena* arena) : arena_(arena) {}
  // Null while no property has been set.
  const ParagraphProperties* properties() const { return props_; }
  // Every run in document order, those inside hyperlinks included; consecutive runs of one
  // hyperlink are written inside one w:hyperlink element.
  const Chain<Run>& runs() const { return runs_; }
  // The last run, inside a hyperlink when the paragraph ends with one; null when there is none.
  Run* lastRun() const { return runs_.back(); }
  // Null unless setBookmark was called.
  const Bookmark* bookmark() const { return bookmark_; }

  void setStyle(std::string_view styleId);
  void setBottomBorder(std::string_view style, std::string_view color);
  void setLeftIndent(int twips);
  // Puts the paragraph's runs inside a bookmark; the name is copied.
  void setBookmark(int id, std::string_view name);

  // Appends an empty run (no properties, no children); the document's appendRun is the usual way.
  Run* addRun(const Hyperlink* hyperlink = nullptr);

  Paragraph* next = nullptr;

 private:
  ParagraphProperties& ensureProperties();

  Arena* arena_;
  ParagraphProperties* props_ = nullptr;
  const Bookmark* bookmark_ = nullptr;
  Chain<Run> runs_;
};

class TableCell {
 public:
  explicit TableCell(Arena* arena) : arena_(arena) {}
  const Chain<Paragraph>& paragraphs() const { return paragraphs_; }
  Paragraph* addParagraph();

  TableCell* next = nullptr;

 private:
  Arena* arena_;
  Chain<Paragraph> paragraphs_;
};

class TableRow {
 public:
  explicit TableRow(Arena* arena) : arena_(arena) {}
  const Chain<TableCell>& cells() const { return cells_; }
  TableCell* addCell();

  TableRow* next = nullptr;

 private:
  Arena* arena_;
  Chain<TableCell> cells_;
};

class Table {
 public:
  explicit Table(Arena* arena) : arena_(arena) {}
  const std::optional<std::string_view>& style() const { return style_; }
  void setStyle(std::string_view styleId);
  const Chain<TableRow>& rows() const { return rows_; }
  TableRow* addRow();

 private:
  Arena* arena_;
  std::optional<std::string_view> style_;
  Chain<TableRow> rows_;
};

using BodyChild = std::variant<Paragraph*, Table*>;

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  std::string targetMode;  // written only when not empty ("External" for hyperlinks)
};

struct ContentTypeDefault {
  std::string extension;
  std::string contentType;
};
struct ContentTypeOverride {
  std::string partName;  // "/word/document.xml"
  std::string contentType;
};

struct TemplateModel;  // the parsed base template, shared read-only

class DocxDocument {
 public:
  // A fresh document on the built-in base template. Fails only if the built-in data is damaged.
  static Result<DocxDocument> fromTemplate();
  // A fresh document on another template, such as the base one with a reference file's styles.
  static DocxDocument fromTemplate(std::shared_ptr<const TemplateModel> model);

  DocxDocument(DocxDocument&&) noexcept;
  DocxDocument& operator=(DocxDocument&&) noexcept;
  ~DocxDocument();

  // --- Body content ---------------------------------------------------------------------------
  Paragraph* appendEmptyParagraph();
  // A paragraph holding one run with one text element.
  Paragraph* appendTextParagraph(std::string_view text);
  // A run with one text element (possibly empty) at the end of the paragraph.
  Run* appendRun(Paragraph* paragraph, std::string_view text);
  // A line break after the run's existing children.
  static void appendBreak(Run* run);
  // A hyperlink to an external target at the end of the paragraph, holding one run with one text
  // element; the link takes a new relationship (nextRelationshipId, target mode "External").
  // Returns the run, for its formatting.
  Run* appendHyperlinkRun(Paragraph* paragraph, std::string_view text, std::string_view target);
  // A hyperlink to a bookmark of the document at the end of the paragraph, holding one run with
  // one text element; it takes no relationship. Returns the run.
  Run* appendBookmarkLinkRun(Paragraph* paragraph, std::string_view text, std::string_view anchor);
  // Appends a paragraph, then embeds the file as a picture run of width x height inches in it.
  // Only a regular file of at most kMaxPictureBytes whose bytes match its extension's type is
  // embedded; the media part is named with the extension in lower case. Every use of one file
  // (same device and inode, whatever the path) shares the media part and relationship of the
  // first, and the file is read once. A file that would take the document's distinct pictures
  // past the picture budget is not read. On failure (unreadable file, "unsupported file
  // extension", "not a png picture", over the budget) the empty paragraph stays.
  Status appendPicture(const std::string& path, double widthInches, double heightInches);
  // The budget of appendPicture: kMaxDocumentPictureBytes unless set otherwise.
  void setPictureBudget(size_t totalBytes) { pictureBudget_ = totalBytes; }
  Table* appendTable();
  static TableRow* appendRow(Table* table);
  // Appends a cell holding one empty paragraph and returns that paragraph.
  static Paragraph* appendCell(TableRow* row);

  // The body children appended since the last flushBody.
  const std::vector<BodyChild>& body() const { return body_; }
  // Writes the body children appended so far into the main document part and frees them, so a
  // long document never holds more than a stretch of its body as a tree. Every pointer to a
  // paragraph, run or table of the document is invalid afterwards. The block writer calls this
  // after each top-level block; packageBytes does it too. Once the written part passes a few
  // hundred kilobytes it is compressed and dropped, so a long document never holds its main
  // part as text either.
  void flushBody();

  // --- Relationships ---------------------------------------------------------------------------
  // Increments the counter and returns "rId<counter>"; the first one of a document is "rId9".
  std::string nextRelationshipId();
  // A relationship of the main document after those it has; an empty target mode is not written.
  void addRelationship(std::string_view id, std::string_view type, std::string_view target,
                       std::string_view targetMode = {});
  // The main document's relationships, the template's included.
  size_t relationshipCount() const;

  // --- Package ---------------------------------------------------------------------------------
  // The parts as they will be written, each XML part with its declaration line.
  std::string documentXml() const;
  std::string documentRelationshipsXml() const;
  std::string contentTypesXml() const;
  std::string packageRelationshipsXml() const;

  // The whole package as ZIP bytes: one Deflate entry per part, in byte order of the names,
  // with fixed entry times so the bytes depend on the content, not on when it was written.
  // Flushes the body first; the document can grow further and be packaged again.
  Result<std::string> packageBytes();
  // Writes the package to path, creating or truncating the file (0644 when new).
  Status saveDocx(const std::string& path);

 private:
  DocxDocument();
  // The whole main document part compressed, its final stretch in finalStretch; flushes the body
  // first and leaves the part open for more.
  Result<DeflatedContent> closeDocumentXml(std::string& finalStretch);

  struct Media {
    std::string name;  // "word/media/image1.png"
    std::string relationshipId;
    std::string bytes;
  };

  // The main document part up to the end of the flushed body.
  StreamedPart mainPart_;
  std::shared_ptr<const TemplateModel> template_;
  // Every paragraph, run, table and text of the body not yet flushed; held by pointer so that
  // the pointers handed out stay put when the document itself is moved.
  std::unique_ptr<Arena> arena_;
  std::vector<BodyChild> body_;
  // Held by pointer: hyperlinks in the body view the ids it stores.
  std::unique_ptr<RelationshipList> relationships_;
  std::vector<ContentTypeDefault> contentDefaults_;
  std::vector<ContentTypeOverride> contentOverrides_;
  std::vector<Media> media_;
  // Which media part holds each file embedded so far.
  std::map<FileIdentity, size_t> mediaByFile_;
  size_t pictureBytes_ = 0;  // of every media part together
  size_t pictureBudget_ = kMaxDocumentPictureBytes;
  int relationshipCounter_ = 0;
  int pictureCounter_ = 0;
};

// The media type that a picture's extension is stored under; empty for an unsupported one.
// Letter case does not matter: "PNG" is "png".
std::string_view mediaTypeForExtension(std::string_view extension);

}  // namespace tavrin::docx
