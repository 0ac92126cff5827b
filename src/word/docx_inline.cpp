/*
 * Walks the inline nodes of a block depth first and appends their text to one paragraph in reading
 * order. Emphasis, strong, strike-through and link nodes write nothing themselves: each changes
 * one field in a copy of the state and recurses. Text ends up in emitText, which chooses between a
 * plain run and a hyperlink.
 */
#include "word/docx_inline.h"

#include <vector>

#include "word/docx_links.h"

namespace tavrin::convert {

using markdown::MarkdownNode;
using markdown::NodeKind;

InlineState baseInline(const StylePreset& preset) {
  InlineState state;
  state.Font = preset.BodyFont;
  // Inline code thus has a font even if the preset names none; code blocks read the preset
  // directly and have no such fallback.
  state.CodeFont = preset.CodeFont.empty() ? std::string_view("Consolas") : preset.CodeFont;
  return state;
}

void paintRun(docx::Run* run, const InlineState& state) {
  if (state.Bold) run->setBold();
  if (state.Italic) run->setItalic();
  if (state.Strike) run->setStrike();
  if (state.Code) run->setShading("clear", "auto", kInlineCodeFill);
}

void setLastRunFont(docx::Paragraph* paragraph, std::string_view font) {
  if (font.empty()) return;
  if (docx::Run* run = paragraph->lastRun()) run->setFont(font);
}

void emitText(docx::DocxDocument& doc, docx::Paragraph* paragraph, std::string_view text,
              const InlineState& state) {
  if (text.empty()) return;
  // addExternalLink sets colour, formatting and font itself, so the steps below are for plain runs
  // only.
  if (!state.Link.empty()) {
    addExternalLink(doc, paragraph, text, state);
    return;
  }
  docx::Run* run = doc.appendRun(paragraph, text);
  paintRun(run, state);
  setLastRunFont(paragraph, state.Code ? state.CodeFont : state.Font);
}

std::string inlinePlain(const MarkdownNode& node) {
  // Iterative walk in document order: alt text may nest as deep as the parser allows.
  std::string out;
  std::vector<const MarkdownNode*> stack{&node};
  while (!stack.empty()) {
    const MarkdownNode* n = stack.back();
    stack.pop_back();
    if (n->kind == NodeKind::Text) out += n->literal;
    // Children are pushed last to first so that the first is popped next: for A and B the stack
    // receives B, then A, and the text reads AB.
    for (const MarkdownNode* child = n->children.back(); child; child = child->prev)
      stack.push_back(child);
  }
  return out;
}

void writeInlines(docx::DocxDocument& doc, docx::Paragraph* paragraph, const MarkdownNode& node,
                  const InlineState& state) {
  for (const auto& childPtr : node.children) {
    const MarkdownNode& child = *childPtr;
    // A fresh copy for each child keeps bold set for one from reaching its next sibling, while
    // strong inside emphasis still carries both flags.
    InlineState inner = state;
    switch (child.kind) {
      case NodeKind::Emphasis:
        inner.Italic = true;
        writeInlines(doc, paragraph, child, inner);
        break;
      case NodeKind::Strong:
        inner.Bold = true;
        writeInlines(doc, paragraph, child, inner);
        break;
      case NodeKind::Strikethrough:
        inner.Strike = true;
        writeInlines(doc, paragraph, child, inner);
        break;
      case NodeKind::Link:
        inner.Link = child.destination;
        writeInlines(doc, paragraph, child, inner);
        break;
      case NodeKind::Image: {
        // Pictures inside running text are written as linked text, never embedded.
        std::string alt = inlinePlain(child);
        // Replaces the target of an enclosing link, so a picture inside a link points to the
        // picture.
        inner.Link = child.destination;
        // Without alt text the destination is shown; if both are empty, emitText writes nothing.
        emitText(doc, paragraph, alt.empty() ? child.destination : alt, inner);
        break;
      }
      case NodeKind::Text:
        emitText(doc, paragraph, child.literal, state);
        break;
      case NodeKind::SoftBreak:
        // Inside a link the space becomes a link run too, so the underline continues across the
        // line end.
        emitText(doc, paragraph, " ", state);
        break;
      case NodeKind::HardBreak:
        // A bare run: no formatting and never part of a link, whatever the state.
        docx::DocxDocument::appendBreak(doc.appendRun(paragraph, ""));
        break;
      case NodeKind::CodeSpan:
        inner.Code = true;
        emitText(doc, paragraph, child.literal, inner);
        break;
      default:
        // A node's own literal takes precedence; its children are visited only when it has none.
        if (!child.literal.empty()) {
          emitText(doc, paragraph, child.literal, state);
        } else if (!child.children.empty()) {
          writeInlines(doc, paragraph, child, state);
        }
        break;
    }
  }
}

}  // namespace tavrin::convert
