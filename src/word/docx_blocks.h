// The block writer: walks the parse tree from a node down and fills the Word document with
// paragraphs, code, rules, pictures, lists and tables. It is the only thing that adds content
// to a document; running text goes through the inline writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "docx/document.h"
#include "markdown/node.h"
#include "styles/styles.h"

namespace tavrin::convert {

inline constexpr std::string_view kQuoteStyle = "IntenseQuote";
inline constexpr std::string_view kCodeBlockFill = "F1F5F9";
inline constexpr std::string_view kRuleColor = "CBD5E1";
inline constexpr double kPictureWidthInches = 5.5;
inline constexpr double kPictureHeightInches = 3.5;

// Writes every child block of node, in order; depth is the list nesting depth (0 outside lists).
void writeBlocks(docx::DocxDocument& doc, const markdown::MarkdownNode& node,
                 std::string_view baseDir, int depth, const StylePreset& preset);
void writeBlock(docx::DocxDocument& doc, const markdown::MarkdownNode& node,
                std::string_view baseDir, int depth, const StylePreset& preset);

// A heading paragraph in the Heading<level> style; returns it, for a bookmark.
docx::Paragraph* writeHeading(docx::DocxDocument& doc, const markdown::MarkdownNode& node,
                              const StylePreset& preset);

// The destination of the one image a paragraph consists of (blank text around it allowed).
std::optional<std::string> loneImage(const markdown::MarkdownNode& node);
// The path of an existing local file for an image destination; empty for remote destinations,
// relative paths without a base folder, missing files and folders.
std::string resolveLocalImage(std::string_view destination, std::string_view baseDir);
// Colours every run of a heading paragraph with the preset's heading colour, if it has one.
void paintHeading(docx::Paragraph* paragraph, const StylePreset& preset);

// Lists: every paragraph of an item is a list paragraph, indented by depth.
void writeListItem(docx::DocxDocument& doc, const markdown::MarkdownNode& item,
                   std::string_view baseDir, int depth, bool ordered, const StylePreset& preset);
// Pipe tables in the template's grid style; header cells are bold.
void writeTable(docx::DocxDocument& doc, const markdown::MarkdownNode& table,
                const StylePreset& preset);

}  // namespace tavrin::convert
