// The Word package being built: a copy of the built-in base template that grows by appending
// paragraphs, runs, hyperlinks, tables, pictures and relationships, and is written out as a .docx
// file.
//
// Body content is held as a small tree (paragraphs and tables; runs and hyperlinks inside
// paragraphs, runs inside hyperlinks) and turned into WordprocessingML only when the package is
// saved; every other part of the template is kept
// as bytes. Pointers returned by the append operations stay valid for the document's lifetime,
// whatever is appended later. A document belongs to one conversion on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error.h"

namespace tavrin::docx {

// Relationship types the writers register.
inline constexpr std::string_view kHyperlinkRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
inline constexpr std::string_view kImageRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// A bottom paragraph border: line style ("single") and colour (six hex digits or "auto").
struct Border {
  std::string style;
  std::string color;
};

// Run shading: pattern ("clear"), pattern colour ("auto") and fill colour.
struct Shading {
  std::string pattern;
  std::string color;
  std::string fill;
};

struct ParagraphProperties {
  std::optional<std::string> style;  // w:pStyle
  std::optional<Border> bottomBorder;
  std::optional<int> leftIndent;  // twips
};

struct RunProperties {
  std::optional<std::string> font;  // ASCII and high-ANSI slots alike
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> strike;
  std::optional<std::string> color;      // six hex digits
  std::optional<std::string> underline;  // line style, e.g. "single"
  std::optional<Shading> shading;
};

// The children of a run.
struct Text {
  std::string text;
};
struct Break {};
struct Drawing {
  std::int64_t cx = 0;  // EMU
  std::int64_t cy = 0;
  int number = 0;              // picture number: docPr id and "Image<n>"
  std::string relationshipId;  // r:embed
};
using RunChild = std::variant<Text, Break, Drawing>;

class Run {
 public:
  const std::optional<RunProperties>& properties() const { return props_; }
  // The run's properties, created empty when it has none yet.
  RunProperties& ensureProperties();
  const std::vector<RunChild>& children() const { return children_; }
  std::vector<RunChild>& children() { return children_; }

  // Each setter gives the run properties if it has none and replaces an earlier value.
  void setFont(std::string family);
  void setBold(bool on = true);
  void setItalic(bool on = true);
  void setStrike(bool on = true);
  void setColor(std::string hex);
  void setUnderline(std::string style);
  void setShading(std::string pattern, std::string color, std::string fill);

 private:
  std::optional<RunProperties> props_;
  std::vector<RunChild> children_;
};

// A live link around runs: w:hyperlink pointing at a document relationship.
class Hyperlink {
 public:
  explicit Hyperlink(std::string relationshipId) : relationshipId_(std::move(relationshipId)) {}
  const std::string& relationshipId() const { return relationshipId_; }
  const std::vector<std::unique_ptr<Run>>& runs() const { return runs_; }
  Run* addRun();

 private:
  std::string relationshipId_;
  std::vector<std::unique_ptr<Run>> runs_;
};

using ParagraphChild = std::variant<std::unique_ptr<Run>, std::unique_ptr<Hyperlink>>;

class Paragraph {
 public:
  const std::optional<ParagraphProperties>& properties() const { return props_; }
  ParagraphProperties& ensureProperties();
  const std::vector<ParagraphChild>& children() const { return children_; }
  // Every run in document order, those inside hyperlinks included.
  std::vector<Run*> runs() const;
  // The last run, inside a hyperlink when the paragraph ends with one; null when there is none.
  Run* lastRun();

  void setStyle(std::string styleId);
  void setBottomBorder(std::string style, std::string color);
  void setLeftIndent(int twips);

  // Appends an empty run (no properties, no children); the document's appendRun is the usual way.
  Run* addRun();
  Hyperlink* addHyperlink(std::string relationshipId);

 private:
  std::optional<ParagraphProperties> props_;
  std::vector<ParagraphChild> children_;
};

class TableCell {
 public:
  const std::vector<std::unique_ptr<Paragraph>>& paragraphs() const { return paragraphs_; }
  Paragraph* addParagraph();

 private:
  std::vector<std::unique_ptr<Paragraph>> paragraphs_;
};

class TableRow {
 public:
  const std::vector<std::unique_ptr<TableCell>>& cells() const { return cells_; }
  TableCell* addCell();

 private:
  std::vector<std::unique_ptr<TableCell>> cells_;
};

class Table {
 public:
  const std::optional<std::string>& style() const { return style_; }
  void setStyle(std::string styleId) { style_ = std::move(styleId); }
  const std::vector<std::unique_ptr<TableRow>>& rows() const { return rows_; }
  TableRow* addRow();

 private:
  std::optional<std::string> style_;
  std::vector<std::unique_ptr<TableRow>> rows_;
};

using BodyChild = std::variant<std::unique_ptr<Paragraph>, std::unique_ptr<Table>>;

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
  Run* appendHyperlinkRun(Paragraph* paragraph, std::string_view text, std::string target);
  // Appends a paragraph, then embeds the file as a picture run of width x height inches in it.
  // Only a regular file of at most kMaxPictureBytes whose bytes match its extension's type is
  // embedded; the media part is named with the extension in lower case. On failure (unreadable
  // file, "unsupported file extension", "not a png picture") the empty paragraph stays.
  Status appendPicture(const std::string& path, double widthInches, double heightInches);
  Table* appendTable();
  static TableRow* appendRow(Table* table);
  // Appends a cell holding one empty paragraph and returns that paragraph.
  static Paragraph* appendCell(TableRow* row);

  const std::vector<BodyChild>& body() const { return body_; }

  // --- Relationships ---------------------------------------------------------------------------
  // Increments the counter and returns "rId<counter>"; the first one of a document is "rId9".
  std::string nextRelationshipId();
  void addRelationship(std::string id, std::string type, std::string target,
                       std::string targetMode = {});
  const std::vector<Relationship>& relationships() const { return relationships_; }

  // --- Package ---------------------------------------------------------------------------------
  // The parts as they will be written, each XML part with its declaration line.
  std::string documentXml() const;
  std::string documentRelationshipsXml() const;
  std::string contentTypesXml() const;
  std::string packageRelationshipsXml() const;

  // The whole package as ZIP bytes: one Deflate entry per part, in byte order of the names,
  // with fixed entry times so the same content always gives the same bytes.
  Result<std::string> packageBytes() const;
  // Writes the package to path, creating or truncating the file (0644 when new).
  Status saveDocx(const std::string& path) const;

 private:
  DocxDocument();

  struct Media {
    std::string name;  // "word/media/image1.png"
    std::string bytes;
  };

  std::shared_ptr<const TemplateModel> template_;
  std::vector<BodyChild> body_;
  std::vector<Relationship> relationships_;
  std::vector<ContentTypeDefault> contentDefaults_;
  std::vector<ContentTypeOverride> contentOverrides_;
  std::vector<Media> media_;
  int relationshipCounter_ = 0;
  int pictureCounter_ = 0;
};

// The media type that a picture's extension is stored under; empty for an unsupported one.
// Letter case does not matter: "PNG" is "png".
std::string_view mediaTypeForExtension(std::string_view extension);

}  // namespace tavrin::docx
