#include "word/docx_blocks.h"
#include "word/docx_inline.h"

namespace tavrin::convert {

using markdown::MarkdownNode;
using markdown::NodeKind;

namespace {
constexpr int kIndentStep = 720;  // twips per nesting level
}

// Numbering itself (format, glyph, counting) is left to the template's list styles, so no
// numbering properties are written here; nested lists differ only by their indent.
void writeListItem(docx::DocxDocument& doc, const MarkdownNode& item, std::string_view baseDir,
                   int depth, bool ordered, const StylePreset& preset) {
  for (const auto& child : item.children) {
    if (child->kind == NodeKind::List) {
      writeBlock(doc, *child, baseDir, depth + 1, preset);
    } else if (child->kind == NodeKind::Paragraph) {
      docx::Paragraph* paragraph = doc.appendEmptyParagraph();
      paragraph->setStyle(ordered ? "ListNumber" : "ListBullet");
      if (depth > 0) paragraph->setLeftIndent(depth * kIndentStep + kIndentStep);
      writeInlines(doc, paragraph, *child, baseInline(preset));
    } else {
      writeBlock(doc, *child, baseDir, depth, preset);
    }
  }
}

}  // namespace tavrin::convert
