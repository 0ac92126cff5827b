#include "convert/docx_blocks.h"

namespace tavrin::convert {

// Placeholder until the block writers land: the document keeps only its template content.
void writeBlocks(docx::DocxDocument&, const markdown::MarkdownNode&, std::string_view, int,
                 const StylePreset&) {}

}  // namespace tavrin::convert
