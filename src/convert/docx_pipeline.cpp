#include "convert/docx_pipeline.h"

#include <memory>

#include "convert/docx_blocks.h"
#include "convert/docx_links.h"
#include "convert/styles.h"
#include "markdown/markdown.h"
#include "support/files.h"

namespace tavrin::convert {
namespace {

// Removes the file when the conversion leaves, whichever way it leaves.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() { removeAllQuietly(path); }
};

}  // namespace

Result<docx::DocxDocument> BuildDocx(std::string_view markdown, std::string_view style,
                                     std::string_view baseDir) {
  std::string text = markdown::normaliseLineEndings(markdown);
  auto doc = docx::DocxDocument::fromTemplate();
  if (!doc) return fail(wrap("failed to create document", doc.error()));
  StylePreset preset = StyleByName(style);
  auto tree = markdown::parse(text);
  writeBlocks(*doc, *tree, baseDir, 0, preset);
  return doc;
}

Status writeDocxFile(const docx::DocxDocument& doc, const std::string& path) {
  if (auto saved = doc.saveDocx(path); !saved) return saved;
  return rewriteDocxLinks(path);
}

Result<std::string> docxBytesThroughTempFile(const docx::DocxDocument& doc, const DocxFileWriter& write) {
  auto path = createTempFile("", "markdown-*.docx");
  if (!path) return std::unexpected(path.error());
  RemoveOnExit cleanup{*path};
  if (auto written = write(doc, *path); !written) return std::unexpected(written.error());
  return readFile(*path);
}

Result<std::string> MarkdownToDocxBytesWithOptions(std::string_view markdown, std::string_view style,
                                                   std::string_view baseDir) {
  auto doc = BuildDocx(markdown, style, baseDir);
  if (!doc) return std::unexpected(doc.error());
  return docxBytesThroughTempFile(*doc, writeDocxFile);
}

}  // namespace tavrin::convert
