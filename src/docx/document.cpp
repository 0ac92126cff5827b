#include "docx/document.h"

#include "docx/picture_type.h"
#include "docx/template.h"
#include "support/files.h"
#include "support/strings.h"

namespace tavrin::docx {

// --- Runs and paragraphs ---------------------------------------------------------------------

RunProperties& Run::ensureProperties() {
  if (!props_) props_.emplace();
  return *props_;
}
void Run::setFont(std::string family) { ensureProperties().font = std::move(family); }
void Run::setBold(bool on) { ensureProperties().bold = on; }
void Run::setItalic(bool on) { ensureProperties().italic = on; }
void Run::setStrike(bool on) { ensureProperties().strike = on; }
void Run::setColor(std::string hex) { ensureProperties().color = std::move(hex); }
void Run::setUnderline(std::string style) { ensureProperties().underline = std::move(style); }
void Run::setShading(std::string pattern, std::string color, std::string fill) {
  ensureProperties().shading = Shading{std::move(pattern), std::move(color), std::move(fill)};
}

ParagraphProperties& Paragraph::ensureProperties() {
  if (!props_) props_.emplace();
  return *props_;
}
void Paragraph::setStyle(std::string styleId) { ensureProperties().style = std::move(styleId); }
void Paragraph::setBottomBorder(std::string style, std::string color) {
  ensureProperties().bottomBorder = Border{std::move(style), std::move(color)};
}
void Paragraph::setLeftIndent(int twips) { ensureProperties().leftIndent = twips; }
Run* Paragraph::addRun() {
  auto& child = children_.emplace_back(std::make_unique<Run>());
  return std::get<std::unique_ptr<Run>>(child).get();
}

Hyperlink* Paragraph::addHyperlink(std::string relationshipId) {
  auto& child = children_.emplace_back(std::make_unique<Hyperlink>(std::move(relationshipId)));
  return std::get<std::unique_ptr<Hyperlink>>(child).get();
}

std::vector<Run*> Paragraph::runs() const {
  std::vector<Run*> out;
  for (const ParagraphChild& child : children_) {
    if (const auto* run = std::get_if<std::unique_ptr<Run>>(&child)) {
      out.push_back(run->get());
    } else {
      for (const auto& inner : std::get<std::unique_ptr<Hyperlink>>(child)->runs()) {
        out.push_back(inner.get());
      }
    }
  }
  return out;
}

Run* Paragraph::lastRun() {
  if (children_.empty()) return nullptr;
  if (auto* run = std::get_if<std::unique_ptr<Run>>(&children_.back())) return run->get();
  const auto& inner = std::get<std::unique_ptr<Hyperlink>>(children_.back())->runs();
  return inner.empty() ? nullptr : inner.back().get();
}

Run* Hyperlink::addRun() { return runs_.emplace_back(std::make_unique<Run>()).get(); }

Paragraph* TableCell::addParagraph() {
  return paragraphs_.emplace_back(std::make_unique<Paragraph>()).get();
}
TableCell* TableRow::addCell() { return cells_.emplace_back(std::make_unique<TableCell>()).get(); }
TableRow* Table::addRow() { return rows_.emplace_back(std::make_unique<TableRow>()).get(); }

// --- The document ----------------------------------------------------------------------------

DocxDocument::DocxDocument() = default;
DocxDocument::DocxDocument(DocxDocument&&) noexcept = default;
DocxDocument& DocxDocument::operator=(DocxDocument&&) noexcept = default;
DocxDocument::~DocxDocument() = default;

Result<DocxDocument> DocxDocument::fromTemplate() {
  auto model = baseTemplate();
  if (!model) return std::unexpected(model.error());
  DocxDocument doc;
  doc.template_ = *model;
  doc.relationships_ = doc.template_->documentRelationships;
  doc.contentDefaults_ = doc.template_->contentDefaults;
  doc.contentOverrides_ = doc.template_->contentOverrides;
  doc.relationshipCounter_ = static_cast<int>(doc.relationships_.size());
  doc.pictureCounter_ = doc.template_->mediaCount;
  return doc;
}

Paragraph* DocxDocument::appendEmptyParagraph() {
  auto& child = body_.emplace_back(std::make_unique<Paragraph>());
  return std::get<std::unique_ptr<Paragraph>>(child).get();
}

Paragraph* DocxDocument::appendTextParagraph(std::string_view text) {
  Paragraph* paragraph = appendEmptyParagraph();
  appendRun(paragraph, text);
  return paragraph;
}

Run* DocxDocument::appendRun(Paragraph* paragraph, std::string_view text) {
  Run* run = paragraph->addRun();
  run->children().emplace_back(Text{std::string(text)});
  return run;
}

void DocxDocument::appendBreak(Run* run) { run->children().emplace_back(Break{}); }

Run* DocxDocument::appendHyperlinkRun(Paragraph* paragraph, std::string_view text,
                                      std::string target) {
  std::string id = nextRelationshipId();
  addRelationship(id, std::string(kHyperlinkRelationshipType), std::move(target), "External");
  Run* run = paragraph->addHyperlink(std::move(id))->addRun();
  run->children().emplace_back(Text{std::string(text)});
  return run;
}

Table* DocxDocument::appendTable() {
  auto& child = body_.emplace_back(std::make_unique<Table>());
  return std::get<std::unique_ptr<Table>>(child).get();
}

TableRow* DocxDocument::appendRow(Table* table) { return table->addRow(); }

Paragraph* DocxDocument::appendCell(TableRow* row) { return row->addCell()->addParagraph(); }

std::string DocxDocument::nextRelationshipId() {
  ++relationshipCounter_;
  return "rId" + std::to_string(relationshipCounter_);
}

void DocxDocument::addRelationship(std::string id, std::string type, std::string target,
                                   std::string targetMode) {
  relationships_.push_back(
      {std::move(id), std::move(type), std::move(target), std::move(targetMode)});
}

// Only picture types are embedded as pictures. Other files (text, archives, documents) would give a
// drawing Word cannot show, and would let Markdown from outside (an MCP client, a shared file)
// copy arbitrary local files into the document it gets back.
std::string_view mediaTypeForExtension(std::string_view extension) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
  };
  // photo.JPG and shot.Png are the same pictures as their lower-case namesakes.
  std::string lower = asciiLower(extension);
  for (const auto& [ext, type] : kTypes) {
    if (ext == lower) return type;
  }
  return {};
}

namespace {

// The characters after the last "." of the path, unless a separator follows that dot.
std::string_view pathExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view after = path.substr(dot + 1);
  if (after.find_first_of("/\\") != std::string_view::npos) return {};
  return after;
}

}  // namespace

Status DocxDocument::appendPicture(const std::string& path, double widthInches,
                                   double heightInches) {
  Paragraph* paragraph = appendEmptyParagraph();
  auto bytes = readFile(path, kMaxPictureBytes);
  if (!bytes) return std::unexpected(bytes.error());

  std::string extension = asciiLower(pathExtension(path));
  // The number is taken before the type check: a file of an unsupported type still uses one up.
  int number = ++pictureCounter_;
  std::string mediaName = "image" + std::to_string(number);
  if (!extension.empty()) mediaName += "." + std::string(extension);
  std::string_view mediaType = mediaTypeForExtension(extension);
  if (mediaType.empty()) return fail("unsupported file extension");
  if (!isPictureOfType(*bytes, mediaType)) return fail("not a " + extension + " picture");

  bool known = false;
  for (const auto& entry : contentDefaults_) known = known || entry.extension == extension;
  if (!known) contentDefaults_.push_back({std::string(extension), std::string(mediaType)});
  contentOverrides_.push_back({"/word/media/" + mediaName, std::string(mediaType)});
  media_.push_back({"word/media/" + mediaName, std::move(*bytes)});

  std::string id = nextRelationshipId();
  addRelationship(id, std::string(kImageRelationshipType), "media/" + mediaName);

  Run* run = paragraph->addRun();
  run->children().emplace_back(Drawing{static_cast<std::int64_t>(widthInches * 914400),
                                       static_cast<std::int64_t>(heightInches * 914400), number,
                                       id});
  return {};
}

}  // namespace tavrin::docx
