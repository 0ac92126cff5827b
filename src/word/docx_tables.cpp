#include "word/docx_blocks.h"
#include "word/docx_inline.h"

namespace tavrin::convert {

using markdown::MarkdownNode;
using markdown::NodeKind;

namespace {

// A cell's content is decided by its first child: running text is written whole, a wrapped
// paragraph form is joined by spaces, and anything else (a picture, inline HTML, a break) leaves
// the cell empty.
void writeCell(docx::DocxDocument& doc, docx::Paragraph* paragraph, const MarkdownNode& cell,
               const InlineState& state) {
  if (cell.children.empty()) return;
  switch (cell.children.front()->kind) {
    case NodeKind::Text:
    case NodeKind::Emphasis:
    case NodeKind::Strong:
    case NodeKind::Strikethrough:
    case NodeKind::Link:
    case NodeKind::CodeSpan:
      writeInlines(doc, paragraph, cell, state);
      return;
    case NodeKind::Paragraph:
      for (const MarkdownNode* child : cell.children) {
        if (child != cell.children.front()) emitText(doc, paragraph, " ", state);
        writeInlines(doc, paragraph, *child, state);
      }
      return;
    default:
      return;
  }
}

}  // namespace

void writeTable(docx::DocxDocument& doc, const MarkdownNode& table, const StylePreset& preset) {
  docx::Table* out = doc.appendTable();
  out->setStyle("TableGrid");
  for (const auto& section : table.children) {
    bool head = section->kind == NodeKind::TableHead;
    for (const auto& row : section->children) {
      docx::TableRow* outRow = docx::DocxDocument::appendRow(out);
      for (const auto& cell : row->children) {
        InlineState state = baseInline(preset);
        state.Bold = head || cell->header;
        writeCell(doc, docx::DocxDocument::appendCell(outRow), *cell, state);
      }
    }
  }
}

}  // namespace tavrin::convert
