#include "word/docx_pipeline.h"

#include "docx/reference_template.h"
#include "markdown/markdown.h"
#include "styles/styles.h"
#include "word/docx_blocks.h"

namespace tavrin::convert {

Result<docx::DocxDocument> BuildDocx(std::string_view markdown, std::string_view style,
                                     std::string_view baseDir, const DocumentOptions& options) {
  auto doc = docx::DocxDocument::fromTemplate();
  if (!doc) return fail(wrap("failed to create document", doc.error()));
  if (!options.referenceDoc.empty()) {
    TRY_ASSIGN(base, docx::baseTemplate());
    TRY_ASSIGN(model, docx::templateWithReferenceFile(*base, options.referenceDoc));
    doc = docx::DocxDocument::fromTemplate(std::move(model));
  }
  StylePreset preset = StyleByName(style);
  preset.ColourCode = options.highlightCode;
  // Each top-level block is done once written, so it is turned into XML straight away: neither
  // the Markdown tree nor the document's ever holds more than one block.
  markdown::forEachBlock(markdown, [&](const markdown::MarkdownNode& block) {
    writeBlock(*doc, block, baseDir, 0, preset);
    doc->flushBody();
  });
  return doc;
}

Status writeDocxFile(docx::DocxDocument& doc, const std::string& path) {
  return doc.saveDocx(path);
}

Result<std::string> MarkdownToDocxBytesWithOptions(std::string_view markdown,
                                                   std::string_view style, std::string_view baseDir,
                                                   const DocumentOptions& options) {
  auto doc = BuildDocx(markdown, style, baseDir, options);
  if (!doc) return std::unexpected(doc.error());
  return doc->packageBytes();
}

}  // namespace tavrin::convert
