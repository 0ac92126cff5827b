// The Word export's front door: Markdown text, a style name and a base folder in, the bytes of a
// complete .docx package out.
//
// The document is built in memory, saved to a temporary "markdown-*.docx" file, finished there
// by the link post-pass, and read back; the temporary file is removed on every way out.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "docx/document.h"
#include "support/error.h"

namespace tavrin::convert {

// The complete package bytes for the "docx" export format.
Result<std::string> MarkdownToDocxBytesWithOptions(std::string_view markdown,
                                                   std::string_view style,
                                                   std::string_view baseDir);

// The filled-in document, not yet saved.
Result<docx::DocxDocument> BuildDocx(std::string_view markdown, std::string_view style,
                                     std::string_view baseDir);

// Saves the document to path and runs the link post-pass on the saved file.
Status writeDocxFile(const docx::DocxDocument& doc, const std::string& path);

// Steps after building: a fresh temporary file, write (writeDocxFile in production) into it,
// read it back, remove it whatever happened. The writer is a parameter so that failures on the
// way can be exercised.
using DocxFileWriter = std::function<Status(const docx::DocxDocument&, const std::string&)>;
Result<std::string> docxBytesThroughTempFile(const docx::DocxDocument& doc,
                                             const DocxFileWriter& write);

}  // namespace tavrin::convert
