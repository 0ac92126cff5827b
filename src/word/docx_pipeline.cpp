#include "word/docx_pipeline.h"

#include "docx/contents_template.h"
#include "docx/reference_template.h"
#include "markdown/headings.h"
#include "markdown/markdown.h"
#include "styles/styles.h"
#include "word/docx_blocks.h"
#include "word/docx_contents.h"

namespace tavrin::convert {

Result<docx::DocxDocument> BuildDocx(std::string_view markdown, std::string_view style,
                                     std::string_view baseDir, const DocumentOptions& options) {
  auto doc = docx::DocxDocument::fromTemplate();
  if (!doc) return fail(wrap("failed to create document", doc.error()));
  if (!options.referenceDoc.empty() || options.tableOfContents) {
    TRY_ASSIGN(model, docx::baseTemplate());
    if (!options.referenceDoc.empty()) {
      TRY_ASSIGN(withReference, docx::templateWithReferenceFile(*model, options.referenceDoc));
      model = std::move(withReference);
    }
    if (options.tableOfContents) {
      TRY_ASSIGN(withContents, docx::templateWithContents(*model));
      model = std::move(withContents);
    }
    doc = docx::DocxDocument::fromTemplate(std::move(model));
  }
  StylePreset preset = StyleByName(style);
  preset.ColourCode = options.highlightCode;
  if (options.tableOfContents) {
    writeContents(*doc, markdown::collectHeadings(markdown));
    doc->flushBody();
  }
  // The headings the contents list are the top-level ones (as collectHeadings finds them), so the
  // n-th of those up to the contents' depth carries the n-th entry's bookmark.
  int bookmarks = 0;
  // Each top-level block is done once written, so it is turned into XML straight away: neither
  // the Markdown tree nor the document's ever holds more than one block.
  markdown::forEachBlock(markdown, [&](const markdown::MarkdownNode& block) {
    if (options.tableOfContents && block.kind == markdown::NodeKind::Heading &&
        block.level <= kContentsDepth) {
      ++bookmarks;
      writeHeading(*doc, block, preset)->setBookmark(bookmarks, contentsBookmark(bookmarks));
    } else {
      writeBlock(*doc, block, baseDir, 0, preset);
    }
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
