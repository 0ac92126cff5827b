/*
 * Turns parsed blocks into Word content by switching on the kind of each node. writeBlock is the
 * hub: lists, quotes and other containers come back to it for their children, directly or through
 * writeBlocks, while paragraphs and headings hand their text to writeInlines. Content is appended
 * as the tree is walked, so the document follows the order of the Markdown. The base folder
 * travels down unchanged, because a picture may sit at any level.
 */
#include "word/docx_blocks.h"

#include "highlight/highlighter.h"
#include "markdown/entities.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"
#include "word/docx_inline.h"

namespace tavrin::convert {

using markdown::MarkdownNode;
using markdown::NodeKind;

namespace {

void writeParagraph(docx::DocxDocument& doc, const MarkdownNode& node, std::string_view baseDir,
                    const StylePreset& preset) {
  // A paragraph made up of one image is embedded if it resolves to a local file; otherwise the
  // image falls through to writeInlines and becomes linked text.
  if (auto destination = loneImage(node)) {
    std::string path = resolveLocalImage(*destination, baseDir);
    // A failed embedding leaves its empty paragraph; the picture then follows as linked text.
    if (!path.empty() && doc.appendPicture(path, kPictureWidthInches, kPictureHeightInches)) return;
  }
  writeInlines(doc, doc.appendEmptyParagraph(), node, baseInline(preset));
}

// Run colours for coloured code on the light code fill; comments are grey and italic.
std::string_view colourOf(highlight::TokenKind kind) {
  switch (kind) {
    case highlight::TokenKind::Keyword:
      return "6D28D9";
    case highlight::TokenKind::Type:
      return "0369A1";
    case highlight::TokenKind::String:
      return "15803D";
    case highlight::TokenKind::Number:
      return "B45309";
    case highlight::TokenKind::Comment:
      return "64748B";
    case highlight::TokenKind::Preprocessor:
      return "BE185D";
    case highlight::TokenKind::Function:
      return "1D4ED8";
    default:
      // An empty colour tells writeColouredCode to leave the run's colour unset.
      return {};
  }
}

// The code as one shaded run per token, coloured by kind, line ends as break elements; false,
// with nothing written, when the language is unknown or the code too large to colour.
bool writeColouredCode(docx::Paragraph* paragraph, std::string_view language, std::string_view text,
                       const StylePreset& preset) {
  auto tokens = highlight::tokenize(language, text);
  if (!tokens) return false;
  for (const highlight::Token& token : *tokens) {
    // Only text inside tokens is written, so the code comes out complete only if the tokens cover
    // it without gaps.
    std::string_view piece = text.substr(token.offset, token.length);
    docx::Run* run = paragraph->addRun();
    for (size_t start = 0;;) {
      // A token may span lines: "a\nb" gives the text a, a break and the text b. On the last line
      // lineEnd is npos, and npos - start is still at least the length left, so substr takes the
      // rest.
      size_t lineEnd = piece.find('\n', start);
      std::string_view line = piece.substr(start, lineEnd - start);
      if (!line.empty()) run->addText(line);
      if (lineEnd == std::string_view::npos) break;
      run->addBreak();
      start = lineEnd + 1;
    }
    run->setShading("clear", "auto", kCodeBlockFill);
    if (!preset.CodeFont.empty()) run->setFont(preset.CodeFont);
    if (std::string_view colour = colourOf(token.kind); !colour.empty()) run->setColor(colour);
    if (token.kind == highlight::TokenKind::Comment) run->setItalic();
  }
  return true;
}

// The language a code block names: its info string's first word, entities decoded as the
// print page decodes them.
std::string languageOf(const MarkdownNode& node) {
  std::string_view info = node.info();
  // An info string of "cpp numbered" gives "cpp"; without a blank the search returns npos and the
  // whole string is kept. A leading blank gives an empty language, which means plain code.
  return markdown::decodeEntities(info.substr(0, info.find_first_of(" \t")));
}

// One shaded run with the code text, trailing line feeds removed. Word and LibreOffice show a
// line feed inside a text element as a space, so each inner line end becomes a break element in
// the same run: the code keeps its lines. Each line is copied once, straight into the document.
docx::Paragraph* writeCodeBlock(docx::DocxDocument& doc, const MarkdownNode& node,
                                const StylePreset& preset) {
  std::string_view text = node.literal;
  while (text.ends_with('\n')) text.remove_suffix(1);
  docx::Paragraph* paragraph = doc.appendEmptyParagraph();
  if (preset.ColourCode) {
    std::string language = languageOf(node);
    // When colouring is refused the paragraph is still empty, so the plain version below can fill
    // the same one.
    if (!language.empty() && writeColouredCode(paragraph, language, text, preset)) return paragraph;
  }
  size_t lineEnd = text.find('\n');
  // For "a\nb" the run starts with a, and the loop adds a break and b. Code of a single line has
  // lineEnd at npos, goes in whole and skips the loop.
  docx::Run* run = doc.appendRun(paragraph, text.substr(0, lineEnd));
  while (lineEnd != std::string_view::npos) {
    size_t start = lineEnd + 1;
    lineEnd = text.find('\n', start);
    run->addBreak();
    run->addText(text.substr(start, lineEnd - start));
  }
  run->setShading("clear", "auto", kCodeBlockFill);
  setLastRunFont(paragraph, preset.CodeFont);
  return paragraph;
}

// Only direct paragraphs and code blocks get the quote style here; lists, tables and headings keep
// their own. A nested quote returns to this function through writeBlock and looks like the outer
// one. Paragraphs go straight to writeInlines, so an image alone in a quote is linked text, not an
// embedded picture.
void writeBlockQuote(docx::DocxDocument& doc, const MarkdownNode& node, std::string_view baseDir,
                     int depth, const StylePreset& preset) {
  for (const auto& child : node.children) {
    if (child->kind == NodeKind::Paragraph) {
      docx::Paragraph* paragraph = doc.appendEmptyParagraph();
      paragraph->setStyle(kQuoteStyle);
      writeInlines(doc, paragraph, *child, baseInline(preset));
    } else if (child->kind == NodeKind::CodeBlock) {
      writeCodeBlock(doc, *child, preset)->setStyle(kQuoteStyle);
    } else {
      writeBlock(doc, *child, baseDir, depth, preset);
    }
  }
}

}  // namespace

void writeBlocks(docx::DocxDocument& doc, const MarkdownNode& node, std::string_view baseDir,
                 int depth, const StylePreset& preset) {
  for (const auto& child : node.children) writeBlock(doc, *child, baseDir, depth, preset);
}

void writeBlock(docx::DocxDocument& doc, const MarkdownNode& node, std::string_view baseDir,
                int depth, const StylePreset& preset) {
  switch (node.kind) {
    case NodeKind::Paragraph:
      writeParagraph(doc, node, baseDir, preset);
      return;
    case NodeKind::Heading:
      writeHeading(doc, node, preset);
      return;
    case NodeKind::BlockQuote:
      writeBlockQuote(doc, node, baseDir, depth, preset);
      return;
    case NodeKind::CodeBlock:
      writeCodeBlock(doc, node, preset);
      return;
    case NodeKind::ThematicBreak:
      doc.appendTextParagraph(" ")->setBottomBorder("single", kRuleColor);
      return;
    case NodeKind::HtmlBlock: {
      // The HTML source is written as ordinary text, tags included; a block that is blank after
      // trimming adds no paragraph.
      std::string_view html = trimSpace(node.literal);
      if (!html.empty()) doc.appendTextParagraph(html);
      return;
    }
    case NodeKind::List:
      // depth is passed on as it is: writeListItem adds one when it meets a list inside an item,
      // so adding here as well would indent twice.
      for (const auto& item : node.children)
        writeListItem(doc, *item, baseDir, depth, node.ordered, preset);
      return;
    case NodeKind::Table:
      writeTable(doc, node, preset);
      return;
    default:
      // Other kinds are treated as plain containers: their children are written in place, and a
      // node without children leaves nothing in the document.
      if (!node.children.empty()) writeBlocks(doc, node, baseDir, depth, preset);
      return;
  }
}

docx::Paragraph* writeHeading(docx::DocxDocument& doc, const MarkdownNode& node,
                              const StylePreset& preset) {
  // Keeps the style name within Heading1 to Heading6: level 0 becomes 1 and level 9 becomes 6.
  int level = node.level < 1 ? 1 : node.level > 6 ? 6 : node.level;
  docx::Paragraph* paragraph = doc.appendEmptyParagraph();
  paragraph->setStyle("Heading" + std::to_string(level));
  writeInlines(doc, paragraph, node, baseInline(preset));
  // Must follow writeInlines, since it colours the runs that exist at this moment.
  paintHeading(paragraph, preset);
  return paragraph;
}

void paintHeading(docx::Paragraph* paragraph, const StylePreset& preset) {
  if (preset.HeadingColor.empty()) return;
  for (docx::Run* run : paragraph->runs()) run->setColor(preset.HeadingColor);
}

// Blank text is skipped, while a second image or any other child, even a soft break, rules the
// paragraph out. A paragraph without an image also gives nullopt.
std::optional<std::string> loneImage(const MarkdownNode& node) {
  if (node.kind != NodeKind::Paragraph) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& child : node.children) {
    if (child->kind == NodeKind::Text && trimSpace(child->literal).empty()) continue;
    if (child->kind == NodeKind::Image && !found) {
      found = child->destination;
      continue;
    }
    return std::nullopt;
  }
  return found;
}

std::string resolveLocalImage(std::string_view destination, std::string_view baseDir) {
  if (destination.empty()) return {};
  // Anything containing "://" counts as remote unless it starts with the file prefix; all other
  // destinations are taken as paths.
  if (destination.find("://") != std::string_view::npos && !destination.starts_with("file://"))
    return {};
  // The file prefix is seven characters long, so cutting it leaves the third slash of an absolute
  // file address as the start of the path.
  std::string path(destination.starts_with("file://") ? destination.substr(7) : destination);
  if (!pathIsAbs(path)) {
    // Without a base folder a relative path would be looked up in the process's working directory,
    // so it is given up instead.
    if (baseDir.empty()) return {};
    path = pathJoin(baseDir, path);
  }
  return existsAsFile(path) ? path : std::string();
}

}  // namespace tavrin::convert
