// The inline writer: every piece of running text in the Word document becomes one run whose
// properties follow the formatting of the enclosing emphasis, strong, strike-through, code and
// link nodes, carried down the tree in an InlineState.
#pragma once

#include <string>
#include <string_view>

#include "docx/document.h"
#include "markdown/node.h"
#include "styles/styles.h"

namespace tavrin::convert {

// Passed by value: a nested node gets its own modified copy and nothing flows back up. The texts
// are views into the parse tree and the style preset, both of which outlive the writing, so a
// copy for every inline node costs no allocation.
struct InlineState {
  bool Bold = false;
  bool Italic = false;
  bool Strike = false;
  bool Code = false;
  std::string_view Link;      // destination of the enclosing link or image; empty outside links
  std::string_view Font;      // body font; empty means none is set
  std::string_view CodeFont;  // font of code runs
};

inline constexpr std::string_view kInlineCodeFill = "F3F4F6";

// The state at the start of every block; it views the preset's fonts.
InlineState baseInline(const StylePreset& preset);

// Writes every inline child of node into the paragraph, in order.
void writeInlines(docx::DocxDocument& doc, docx::Paragraph* paragraph,
                  const markdown::MarkdownNode& node, const InlineState& state);
// One piece of text as one run, or as a link run when the state has a link.
void emitText(docx::DocxDocument& doc, docx::Paragraph* paragraph, std::string_view text,
              const InlineState& state);
// Bold, italic, strike-through and code shading from the state.
void paintRun(docx::Run* run, const InlineState& state);
// Sets the font of the paragraph's last run; nothing for an empty font or a paragraph without runs.
void setLastRunFont(docx::Paragraph* paragraph, std::string_view font);
// The concatenated literal text of every text node of the subtree (alt text of images).
std::string inlinePlain(const markdown::MarkdownNode& node);

}  // namespace tavrin::convert
