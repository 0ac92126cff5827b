// The export facade: the one door through which the command line, the folder watch, the MCP
// server and the desktop reach the converters. It keeps no state; calls may run at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format.h"
#include "support/cancel.h"
#include "support/error.h"
#include "support/files.h"

namespace tavrin::engine {

// What an export produced. Without a browser a PDF export still succeeds: it delivers the print
// page and says so, and each face words that as a notice (printPageNotice), never as a failure.
struct Exported {
  std::string name;  // suggested file name: "document.docx", "document.pdf", "document.html"
  std::string data;  // the bytes of the export
  bool printPageFallback = false;  // a PDF was asked for, the print page came instead
};

// The notice that accompanies the print page in a PDF's place.
std::string printPageNotice();

// Markdown text to the bytes of an export format. Writes nothing to disk. A cancelled token
// ends a running print early with an error.
Result<Exported> exportToFormat(std::string_view markdown, Format format, std::string_view style,
                                std::string_view baseDir, const CancelToken* cancel = nullptr,
                                const convert::DocumentOptions& options = {});
// The same with the format as text ("docx", "pdf", "html"; any case, trimmed, empty means "docx").
Result<Exported> ExportMarkdown(std::string_view markdown, std::string_view format,
                                std::string_view style, std::string_view baseDir);

// While one lives, the PDF exports of this process share running browsers instead of starting
// one each (a browser's start and end cost far more than printing a short page): each document
// still prints in a fresh browser context of its own, with the same settings and time limit.
// Up to atOnce prints run at once; a browser idle for `idle` is ended, and every browser is when
// the last of these objects goes. For runs that write more than one PDF and for the faces that
// keep running (MCP server, watch, window); a single PDF starts a browser of its own.
class SharedPrinting {
 public:
  explicit SharedPrinting(unsigned atOnce = 1,
                          std::chrono::milliseconds idle = std::chrono::seconds(60));
  ~SharedPrinting();
  SharedPrinting(const SharedPrinting&) = delete;
  SharedPrinting& operator=(const SharedPrinting&) = delete;
};

// Takes the bytes of an export piece by piece, in order; a failure stops the export.
using ByteWriter = std::function<Status(std::string_view)>;

// The HTML export handed to write in pieces as the page is made, so the whole page never exists
// at once: the same bytes as exportToFormat's. Returns the writer's first failure. Pictures are
// looked up from baseDir when the options embed them.
Status streamHtmlExport(std::string_view markdown, std::string_view style, const ByteWriter& write,
                        const convert::DocumentOptions& options = {},
                        std::string_view baseDir = {});
// The HTML export streamed straight into the file at path, which is replaced only once the page
// is whole: a failure on the way leaves any previous file as it was.
Status writeHtmlExport(const std::string& path, std::string_view markdown, std::string_view style,
                       OutputKind kind = OutputKind::Derived,
                       const convert::DocumentOptions& options = {}, std::string_view baseDir = {});

// The preview fragment; colourCode colours fenced code (the saved "highlight" choice).
Result<std::string> PreviewHTML(std::string_view markdown, bool colourCode = false);
// The styled fragment without the preview wrapper (the "copy" action).
Result<std::string> CopyHTML(std::string_view markdown, bool colourCode = false);

struct Converted {
  std::string outputPath;
  bool printPageFallback = false;  // the written file is the print page, named .html
};

// Makes the folder of an output file, and refuses an output that names its own source file
// ("write P: output would replace its own source file"); an empty source has none to protect.
// Done before anything is written.
Status prepareOutputFile(const std::string& out, const std::string& source);

// Converts one Markdown file and writes the result beside it or into the request's output folder.
Result<Converted> ConvertPath(const std::string& source, const ExportRequest& request,
                              const CancelToken* cancel = nullptr);
// The same with the format as text, as the facade's text door reads it.
Result<Converted> ConvertPath(const std::string& source, std::string_view format,
                              std::string_view style, const std::string& outDir);

// A folder's .md files (any case of the extension) in byte order of their names; any other
// path as a one-element list.
Result<std::vector<std::string>> MarkdownFiles(const std::string& path);

// "<stem><ext of suggested name>" placed in outDir (or the source's folder), cleaned.
std::string outputPathFor(const std::string& source, std::string_view suggestedName,
                          const std::string& outDir);

}  // namespace tavrin::engine
