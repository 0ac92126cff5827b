/*
 * Opens a template document, parses the Markdown into a tree, hands both to the block writer with
 * the chosen style preset, and returns either the document or its package bytes.
 */
#include "convert/docx_pipeline.h"

#include "convert/docx_blocks.h"
#include "convert/styles.h"
#include "markdown/markdown.h"

namespace tavrin::convert {

Result<docx::DocxDocument> BuildDocx(std::string_view markdown, std::string_view style,
                                     std::string_view baseDir) {
  auto doc = docx::DocxDocument::fromTemplate();
  // The template is opened first, so a failure here returns before the Markdown is parsed.
  if (!doc) return fail(wrap("failed to create document", doc.error()));
  StylePreset preset = StyleByName(style);
  auto tree = markdown::parse(markdown);  // normalises line ends as it takes its copy
  // The tree is only lent to the writer and is gone when this function returns.
  writeBlocks(*doc, *tree, baseDir, 0, preset);
  return doc;
}

Status writeDocxFile(const docx::DocxDocument& doc, const std::string& path) {
  return doc.saveDocx(path);
}

Result<std::string> MarkdownToDocxBytesWithOptions(std::string_view markdown, std::string_view style,
                                                   std::string_view baseDir) {
  auto doc = BuildDocx(markdown, style, baseDir);
  if (!doc) return std::unexpected(doc.error());
  return doc->packageBytes();
}

}  // namespace tavrin::convert
