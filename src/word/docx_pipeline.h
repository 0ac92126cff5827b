// The Word export's front door: Markdown text, a style name and a base folder in, the bytes of a
// complete .docx package out.
//
// The document is built in memory with its hyperlinks in place and zipped once; nothing touches
// the disk on the way.
#pragma once

#include <string>
#include <string_view>

#include "docx/document.h"
#include "styles/document_options.h"
#include "support/error.h"

namespace tavrin::convert {

// The complete package bytes for the "docx" export format.
Result<std::string> MarkdownToDocxBytesWithOptions(std::string_view markdown,
                                                   std::string_view style, std::string_view baseDir,
                                                   const DocumentOptions& options = {});

// The filled-in document, not yet saved.
Result<docx::DocxDocument> BuildDocx(std::string_view markdown, std::string_view style,
                                     std::string_view baseDir, const DocumentOptions& options = {});

// Saves the finished document to path.
Status writeDocxFile(docx::DocxDocument& doc, const std::string& path);

}  // namespace tavrin::convert
