// The export facade: the one door through which the command line, the folder watch, the MCP
// server and the desktop reach the converters. It keeps no state; calls may run at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrin::engine {

struct ExportResult {
  std::string name;  // suggested file name: "document.docx", "document.pdf", "document.html"
  std::string data;  // the bytes of the export
  std::optional<Error> err;  // a failure, or ErrNoChromium beside a usable print page
};

// Markdown text to the bytes of an export format ("docx", "pdf", "html"; any case, trimmed,
// empty means "docx"). Writes nothing to disk.
ExportResult ExportMarkdown(std::string_view markdown, std::string_view format, std::string_view style,
                            std::string_view baseDir);

// The preview fragment.
Result<std::string> PreviewHTML(std::string_view markdown);
// The styled fragment without the preview wrapper (the "copy" action).
Result<std::string> CopyHTML(std::string_view markdown);

struct ConvertResult {
  std::string outputPath;  // empty when nothing was written
  std::optional<Error> err;  // a failure, or ErrNoChromium beside a written print page
};

// Converts one Markdown file and writes the result beside it or into outDir.
ConvertResult ConvertPath(const std::string& source, std::string_view format, std::string_view style,
                          const std::string& outDir);

// A folder's .md files (any case of the extension) in byte order of their names; any other
// path as a one-element list.
Result<std::vector<std::string>> MarkdownFiles(const std::string& path);

// True exactly for "docx", "pdf" and "html".
bool ValidFormat(std::string_view format);

// "<stem><ext of suggested name>" placed in outDir (or the source's folder), cleaned.
std::string outputPathFor(const std::string& source, std::string_view suggestedName, const std::string& outDir);

}  // namespace tavrin::engine
