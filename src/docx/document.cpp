/*
 * Builds the document's tree and keeps the lists the package is later written from. Setters and
 * append operations put nodes and copies of their texts in the arena, link them into chains in
 * call order, and body_ holds the top-level paragraphs and tables. Hyperlinks and pictures also
 * enter lists outside the arena (relationships, content types, media), which outlast a flush of
 * the tree. A document starts from a template's lists and counters, so new ids and picture names
 * continue after the template's own. appendPicture does all its checks before it changes those
 * lists.
 */
#include "docx/document.h"

#include "docx/picture_file.h"
#include "docx/picture_type.h"
#include "docx/relationships.h"
#include "docx/template.h"
#include "support/strings.h"

namespace tavrin::docx {

// --- Runs and paragraphs ---------------------------------------------------------------------

RunProperties& Run::ensureProperties() {
  // Made on first use, so a run without any setter call keeps a null props_ and is written without
  // a w:rPr element.
  if (!props_) props_ = arena_->make<RunProperties>();
  return *props_;
}
// The argument may view a temporary string; the arena copy lives as long as the run does.
void Run::setFont(std::string_view family) { ensureProperties().font = arena_->copy(family); }
// False is stored as a value and is not the same as unset: it is written as an explicit "off".
void Run::setBold(bool on) { ensureProperties().bold = on; }
void Run::setItalic(bool on) { ensureProperties().italic = on; }
void Run::setStrike(bool on) { ensureProperties().strike = on; }
void Run::setColor(std::string_view hex) { ensureProperties().color = arena_->copy(hex); }
void Run::setUnderline(std::string_view style) {
  ensureProperties().underline = arena_->copy(style);
}
void Run::setShading(std::string_view pattern, std::string_view color, std::string_view fill) {
  // The three texts are replaced together; a later call keeps nothing of an earlier shading.
  ensureProperties().shading =
      Shading{arena_->copy(pattern), arena_->copy(color), arena_->copy(fill)};
}

void Run::addText(std::string_view text) {
  // The kind stays at its default, Text. Empty text still adds a child, which becomes an empty w:t
  // element.
  RunChild* child = arena_->make<RunChild>();
  child->text = arena_->copy(text);
  children_.push_back(child);
}

void Run::addBreak() {
  RunChild* child = arena_->make<RunChild>();
  child->kind = RunChild::Kind::Break;
  children_.push_back(child);
}

void Run::addDrawing(const Drawing& drawing) {
  // Copying the struct copies just the view of the relationship id, so the next line points it at
  // an arena copy. appendPicture passes a view of a local string, which is gone when it returns.
  Drawing* stored = arena_->make<Drawing>(drawing);
  stored->relationshipId = arena_->copy(drawing.relationshipId);
  RunChild* child = arena_->make<RunChild>();
  child->kind = RunChild::Kind::Drawing;
  child->drawing = stored;
  children_.push_back(child);
}

void Run::addFieldChar(std::string_view type) {
  RunChild* child = arena_->make<RunChild>();
  child->kind = RunChild::Kind::FieldChar;
  // The mark's type travels in the text field and is written out as given, without a check against
  // the three valid words.
  child->text = arena_->copy(type);
  children_.push_back(child);
}

void Run::addFieldInstruction(std::string_view instruction) {
  RunChild* child = arena_->make<RunChild>();
  child->kind = RunChild::Kind::FieldInstruction;
  child->text = arena_->copy(instruction);
  children_.push_back(child);
}

ParagraphProperties& Paragraph::ensureProperties() {
  if (!props_) props_ = arena_->make<ParagraphProperties>();
  return *props_;
}
void Paragraph::setStyle(std::string_view styleId) {
  ensureProperties().style = arena_->copy(styleId);
}
void Paragraph::setBottomBorder(std::string_view style, std::string_view color) {
  ensureProperties().bottomBorder = Border{arena_->copy(style), arena_->copy(color)};
}
void Paragraph::setLeftIndent(int twips) { ensureProperties().leftIndent = twips; }
void Paragraph::setBookmark(int id, std::string_view name) {
  // A second call replaces the bookmark, so a paragraph has at most one.
  bookmark_ = arena_->make<Bookmark>(id, arena_->copy(name));
}

Run* Paragraph::addRun(const Hyperlink* hyperlink) {
  // The run keeps the link's address, and the writer compares addresses to group runs. Runs meant
  // to share one w:hyperlink element must therefore be given the same Hyperlink object, one after
  // the other.
  Run* run = arena_->make<Run>(arena_, hyperlink);
  runs_.push_back(run);
  return run;
}

Paragraph* TableCell::addParagraph() {
  Paragraph* paragraph = arena_->make<Paragraph>(arena_);
  paragraphs_.push_back(paragraph);
  return paragraph;
}

TableCell* TableRow::addCell() {
  TableCell* cell = arena_->make<TableCell>(arena_);
  cells_.push_back(cell);
  return cell;
}

void Table::setStyle(std::string_view styleId) { style_ = arena_->copy(styleId); }

TableRow* Table::addRow() {
  TableRow* row = arena_->make<TableRow>(arena_);
  rows_.push_back(row);
  return row;
}

// --- The document ----------------------------------------------------------------------------

DocxDocument::DocxDocument() : arena_(std::make_unique<Arena>()) {}
// The special members are defined here because the header just declares RelationshipList, and a
// unique_ptr needs the complete type to destroy it.
DocxDocument::DocxDocument(DocxDocument&&) noexcept = default;
DocxDocument& DocxDocument::operator=(DocxDocument&&) noexcept = default;
DocxDocument::~DocxDocument() = default;

Result<DocxDocument> DocxDocument::fromTemplate() {
  auto model = baseTemplate();
  if (!model) return std::unexpected(model.error());
  return fromTemplate(*model);
}

DocxDocument DocxDocument::fromTemplate(std::shared_ptr<const TemplateModel> model) {
  DocxDocument doc;
  doc.template_ = std::move(model);
  // The lists are the document's own, as it adds to them while the template model is shared and
  // const.
  doc.relationships_ = std::make_unique<RelationshipList>(doc.template_->documentRelationships);
  doc.contentDefaults_ = doc.template_->contentDefaults;
  doc.contentOverrides_ = doc.template_->contentOverrides;
  // The counter holds the last number used: a template with 8 relationships makes the first new id
  // "rId9". This keeps ids unique as long as the template numbers its own no higher than their
  // count.
  doc.relationshipCounter_ = static_cast<int>(doc.relationships_->size());
  doc.pictureCounter_ = doc.template_->mediaCount;
  return doc;
}

Paragraph* DocxDocument::appendEmptyParagraph() {
  Paragraph* paragraph = arena_->make<Paragraph>(arena_.get());
  body_.emplace_back(paragraph);
  return paragraph;
}

Paragraph* DocxDocument::appendTextParagraph(std::string_view text) {
  Paragraph* paragraph = appendEmptyParagraph();
  appendRun(paragraph, text);
  return paragraph;
}

Run* DocxDocument::appendRun(Paragraph* paragraph, std::string_view text) {
  Run* run = paragraph->addRun();
  run->addText(text);
  return run;
}

void DocxDocument::appendBreak(Run* run) { run->addBreak(); }

Run* DocxDocument::appendHyperlinkRun(Paragraph* paragraph, std::string_view text,
                                      std::string_view target) {
  // Each call takes a new relationship, even for a target linked before. The id is a local string,
  // so the link views an arena copy of it.
  const std::string id = nextRelationshipId();
  relationships_->add(id, kHyperlinkRelationshipType, target, "External");
  const Hyperlink* link = arena_->make<Hyperlink>(arena_->copy(id), std::string_view{});
  Run* run = paragraph->addRun(link);
  run->addText(text);
  return run;
}

Run* DocxDocument::appendBookmarkLinkRun(Paragraph* paragraph, std::string_view text,
                                         std::string_view anchor) {
  // The writer recognises a bookmark link by its non-empty anchor, so the anchor must not be
  // empty.
  const Hyperlink* link = arena_->make<Hyperlink>(std::string_view{}, arena_->copy(anchor));
  Run* run = paragraph->addRun(link);
  run->addText(text);
  return run;
}

Table* DocxDocument::appendTable() {
  Table* table = arena_->make<Table>(arena_.get());
  body_.emplace_back(table);
  return table;
}

TableRow* DocxDocument::appendRow(Table* table) { return table->addRow(); }

// WordprocessingML requires a paragraph in every table cell, so the two are made together.
Paragraph* DocxDocument::appendCell(TableRow* row) { return row->addCell()->addParagraph(); }

std::string DocxDocument::nextRelationshipId() {
  // Taking an id does not register it; the caller must add the relationship under it.
  ++relationshipCounter_;
  return "rId" + std::to_string(relationshipCounter_);
}

void DocxDocument::addRelationship(std::string_view id, std::string_view type,
                                   std::string_view target, std::string_view targetMode) {
  relationships_->add(id, type, target, targetMode);
}

size_t DocxDocument::relationshipCount() const { return relationships_->size(); }

// Only picture types are embedded as pictures. Other files (text, archives, documents) would give a
// drawing Word cannot show, and would let Markdown from outside (an MCP client, a shared file)
// copy arbitrary local files into the document it gets back.
std::string_view mediaTypeForExtension(std::string_view extension) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
  };
  // photo.JPG and shot.Png are the same pictures as their lower-case namesakes.
  std::string lower = asciiLower(extension);
  // The match is exact against the lowered extension, so the table's keys must be in lower case.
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
  // In "v1.2/photo" the last dot belongs to the directory and leaves "2/photo"; the separator
  // shows that the file itself has no extension.
  if (after.find_first_of("/\\") != std::string_view::npos) return {};
  return after;
}

}  // namespace

Status DocxDocument::appendPicture(const std::string& path, double widthInches,
                                   double heightInches) {
  Paragraph* paragraph = appendEmptyParagraph();
  TRY_ASSIGN(file, PictureFile::open(path, kMaxPictureBytes));
  const std::string extension = asciiLower(pathExtension(path));
  // Called once the checks have passed, so a failure leaves no run in the paragraph. There are
  // 914400 EMU to an inch: 2.5 inches become 2286000, and any fraction of a unit is cut off.
  auto addDrawing = [&](int number, std::string_view relationshipId) {
    paragraph->addRun()->addDrawing(Drawing{static_cast<std::int64_t>(widthInches * 914400),
                                            static_cast<std::int64_t>(heightInches * 914400),
                                            number, relationshipId});
  };
  auto notThatPicture = [&] { return fail("not a " + extension + " picture"); };

  // A file embedded before costs nothing more: this use shares its part and relationship, and
  // the stored bytes answer the type check for this use's extension. Each use still takes its
  // own picture number, as Word wants a distinct id for every drawing.
  if (auto known = mediaByFile_.find(file.identity()); known != mediaByFile_.end()) {
    // One file can be reached under two names, say photo.png and a link to it called copy.jpg. PNG
    // bytes pass the check under the first name and fail under the second.
    const Media& media = media_[known->second];
    int number = ++pictureCounter_;
    std::string_view mediaType = mediaTypeForExtension(extension);
    if (mediaType.empty()) return fail("unsupported file extension");
    if (!isPictureOfType(media.bytes, mediaType)) return notThatPicture();
    addDrawing(number, media.relationshipId);
    return {};
  }

  // Over the budget the file is not read at all and, like a file that cannot be read, uses up
  // no picture number.
  const size_t room = pictureBytes_ < pictureBudget_ ? pictureBudget_ - pictureBytes_ : 0;
  auto overBudget = [&] {
    return fail(path + ": the document's pictures would pass " + std::to_string(pictureBudget_) +
                " bytes");
  };
  // With 70 of 100 budget bytes used, a file of 30 fits and one of 31 does not. If
  // setPictureBudget has gone below what is already embedded, the room is 0 instead of a
  // wrapped-around size_t. Reused files returned above, so they pass even with the budget spent.
  if (file.size() > room) return overBudget();
  // The first bytes settle the type, so a file that is no picture is never read whole.
  TRY_ASSIGN(head, file.head(kPictureSignatureBytes));

  // The number is taken before the type check: a file of an unsupported type still uses one up.
  int number = ++pictureCounter_;
  // Names can skip numbers, since reuses and some failures take one too: after image1.png and a
  // second use of it, the next new file is image3.
  std::string mediaName = "image" + std::to_string(number);
  if (!extension.empty()) mediaName += "." + std::string(extension);
  std::string_view mediaType = mediaTypeForExtension(extension);
  if (mediaType.empty()) return fail("unsupported file extension");
  if (!isPictureOfType(head, mediaType)) return notThatPicture();
  TRY_ASSIGN(bytes, file.readAll());
  // The file may have changed since it was opened.
  if (!isPictureOfType(bytes, mediaType)) return notThatPicture();
  // The length actually read is what counts towards the budget, as the size seen at opening may be
  // out of date.
  if (bytes.size() > room) return overBudget();

  // No failure is returned from here on, so the content types, relationships and media list change
  // together. An extension may be declared once in the content types, hence the search first.
  bool known = false;
  for (const auto& entry : contentDefaults_) known = known || entry.extension == extension;
  if (!known) contentDefaults_.push_back({std::string(extension), std::string(mediaType)});
  // The same part is spelled three ways: "/word/media/..." as a part name here, "media/..." as a
  // target relative to the main document, and "word/media/..." as the stored entry name.
  contentOverrides_.push_back({"/word/media/" + mediaName, std::string(mediaType)});
  std::string id = nextRelationshipId();
  addRelationship(id, kImageRelationshipType, "media/" + mediaName);
  // The size has to be added before the bytes are moved into media_ below.
  pictureBytes_ += bytes.size();
  // media_.size() is the index the next push_back fills, so this line must come before it.
  mediaByFile_.emplace(file.identity(), media_.size());
  media_.push_back({"word/media/" + mediaName, id, std::move(bytes)});

  addDrawing(number, id);
  return {};
}

}  // namespace tavrin::docx
