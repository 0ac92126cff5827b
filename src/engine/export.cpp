/*
 * Routes Markdown to the converter for the wanted format and puts the result in memory, into a
 * caller's writer or into a file. The text forms parse the format name and hand over to the typed
 * ones. HTML can be streamed because its file name is known in advance; the other formats are made
 * whole first, since a PDF export may come back as a print page with another extension. Errors
 * travel back as results, and a missing browser is a flag on a successful one.
 */
#include "engine/export.h"

#include <filesystem>

#include "engine/shared_printing.h"
#include "html/html_fragment.h"
#include "html/print_html.h"
#include "pdf/pdf_export.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"
#include "word/docx_pipeline.h"

namespace tavrin::engine {
namespace {

// The browser prints a copy of the page from the temporary folder, where relative picture paths
// lead nowhere; a base address pointing at the document's folder keeps its pictures in the PDF.
std::string withBaseFolder(std::string page, std::string_view baseDir) {
  if (baseDir.empty()) return page;
  // The base element goes right behind the opening head tag, ahead of whatever else the head
  // holds, because a base address should precede the links it governs. The 6 added below is the
  // length of that tag; a page without it is returned unchanged.
  size_t head = page.find("<head>");
  if (head == std::string::npos) return page;
  std::error_code ec;
  std::string folder =
      std::filesystem::absolute(std::string(baseDir), ec).lexically_normal().string();
  if (ec) return page;
  // The slash makes the last folder part of the base: a.png resolves to /docs/a.png against
  // "/docs/", but to /a.png against "/docs".
  if (!folder.ends_with('/')) folder += '/';
  page.insert(head + 6, "\n<base href=\"" + fileUrl(folder) + "\">");
  return page;
}

Result<Exported> exportPdf(std::string_view markdown, std::string_view style,
                           std::string_view baseDir, const CancelToken* cancel,
                           const convert::DocumentOptions& options) {
  // The page is made before the browser is looked for because both outcomes need it: it is either
  // printed or returned itself as the fallback.
  TRY_ASSIGN(page, convert::MarkdownToPrintHTML(markdown, style, options));
  std::string browser = convert::FindChromium();
  if (browser.empty())
    return Exported{std::string(suggestedName(Format::Html)), std::move(page), true};
  convert::PrintSource source;
  source.documentFolder = std::string(baseDir);
  source.markdownBytes = markdown.size();
  source.cancel = cancel;
  source.options = options;
  source.footerFont = convert::printBodyFont(style);
  // Only the copy to be printed gets the base address. The fallback page has already been returned
  // without it, so it does not carry the local folder's path.
  std::string printed = withBaseFolder(std::move(page), baseDir);
  // Null when no shared browsers are available; this print then goes through a browser of its own.
  auto shared = sharedPrintBrowsers();
  TRY_ASSIGN(pdf, shared ? shared->print(printed, browser, source)
                         : convert::HTMLToPDFBytes(printed, browser, source));
  return Exported{std::string(suggestedName(Format::Pdf)), std::move(pdf), false};
}

// Gives a converter's bytes their suggested name, or passes its error on. Only exportPdf sets the
// fallback flag.
Result<Exported> named(Format format, Result<std::string> bytes) {
  if (!bytes) return fail(std::move(bytes.error()));
  return Exported{std::string(suggestedName(format)), std::move(*bytes), false};
}

}  // namespace

Status prepareOutputFile(const std::string& out, const std::string& source) {
  TRY(mkdirAll(pathDir(out), 0755));
  // An empty source skips the comparison, for text that did not come from a file.
  if (!source.empty() && sameFile(out, source))
    return fail("write " + out + ": output would replace its own source file");
  return {};
}

std::string printPageNotice() { return ErrNoChromium().message(); }

Result<Exported> exportToFormat(std::string_view markdown, Format format, std::string_view style,
                                std::string_view baseDir, const CancelToken* cancel,
                                const convert::DocumentOptions& options) {
  // Trimmed once here for the three formats; the view still points into the caller's text, which
  // must live until the export returns.
  std::string_view trimmedStyle = trimSpace(style);
  switch (format) {
    case Format::Docx:
      return named(format, convert::MarkdownToDocxBytesWithOptions(markdown, trimmedStyle, baseDir,
                                                                   options));
    case Format::Html:
      return named(format, convert::MarkdownToPrintHTML(markdown, trimmedStyle, options, baseDir));
    case Format::Pdf:
      return exportPdf(markdown, trimmedStyle, baseDir, cancel, options);
  }
  // Reached only by a value that none of the cases names.
  return fail("unknown format");
}

Result<Exported> ExportMarkdown(std::string_view markdown, std::string_view format,
                                std::string_view style, std::string_view baseDir) {
  auto parsed = parseExportFormat(format);
  if (!parsed) return fail(parsed.error().error());
  return exportToFormat(markdown, parsed->format, style, baseDir);
}

Status streamHtmlExport(std::string_view markdown, std::string_view style, const ByteWriter& write,
                        const convert::DocumentOptions& options, std::string_view baseDir) {
  // Kept outside the sink because the sink can only answer yes or no: false asks the page maker to
  // stop, and the error itself waits here to be returned. If no piece is ever written, this stays
  // a success.
  Status written;
  auto sink = [&](std::string_view piece) {
    written = write(piece);
    return written.has_value();
  };
  convert::streamPrintHTML(markdown, trimSpace(style), sink, options, baseDir);
  return written;
}

Status writeHtmlExport(const std::string& path, std::string_view markdown, std::string_view style,
                       OutputKind kind, const convert::DocumentOptions& options,
                       std::string_view baseDir) {
  AtomicFile file;
  TRY(file.open(path, 0644, kind));
  auto toFile = [&](std::string_view piece) { return file.write(piece); };
  TRY(streamHtmlExport(markdown, style, toFile, options, baseDir));
  // Reached only when the stream reported success; an earlier failure returns without a commit.
  return file.commit();
}

Result<std::string> PreviewHTML(std::string_view markdown, bool colourCode) {
  return convert::GetDocxPreviewHTML(markdown, colourCode);
}

Result<std::string> CopyHTML(std::string_view markdown, bool colourCode) {
  return convert::ConvertToHTML(markdown, colourCode);
}

std::string outputPathFor(const std::string& source, std::string_view suggestedName,
                          const std::string& outDir) {
  // "notes/plan.md" with "document.pdf" gives "notes/plan.pdf", or "out/plan.pdf" when outDir is
  // "out". Only the extension of the suggested name is used.
  std::string folder = outDir.empty() ? pathDir(source) : outDir;
  return pathJoin(folder, pathStem(source) + std::string(pathExt(suggestedName)));
}

Result<Converted> ConvertPath(const std::string& source, const ExportRequest& request,
                              const CancelToken* cancel) {
  TRY_ASSIGN(text, readFile(source));
  const std::string& outDir = request.outputFolder;
  // The output path is checked before streaming starts, and the source text is already in memory
  // by then.
  if (request.format == Format::Html) {
    std::string out = outputPathFor(source, suggestedName(Format::Html), outDir);
    TRY(prepareOutputFile(out, source));
    TRY(writeHtmlExport(out, text, request.style, OutputKind::Derived, request.options,
                        pathDir(source)));
    return Converted{out, false};
  }
  TRY_ASSIGN(exported, exportToFormat(text, request.format, request.style, pathDir(source), cancel,
                                      request.options));
  // Named after what was produced, not what was requested: plan.md asked for as PDF becomes
  // plan.html when the print page came instead.
  std::string out = outputPathFor(source, exported.name, outDir);
  TRY(prepareOutputFile(out, source));
  TRY(writeFile(out, exported.data, 0644));
  return Converted{out, exported.printPageFallback};
}

Result<Converted> ConvertPath(const std::string& source, std::string_view format,
                              std::string_view style, const std::string& outDir) {
  // A bad format name fails before the source is read. This form passes no cancel token, so its
  // print cannot be cancelled by the caller.
  auto parsed = parseExportFormat(format);
  if (!parsed) return fail(parsed.error().error());
  parsed->style = std::string(style);
  parsed->outputFolder = outDir;
  return ConvertPath(source, *parsed);
}

Result<std::vector<std::string>> MarkdownFiles(const std::string& path) {
  TRY_ASSIGN(status, statPath(path));
  if (!status.isDir) return std::vector<std::string>{path};
  TRY_ASSIGN(entries, readDir(path));
  std::vector<std::string> files;
  for (const DirEntry& entry : entries) {
    // Subfolders are not searched, and a folder that is itself named "x.md" is skipped. "NOTES.MD"
    // is taken, since the name is lowered before the test.
    if (entry.isDir || !asciiLower(entry.name).ends_with(".md")) continue;
    // The order is the one readDir gives; nothing is sorted here.
    files.push_back(pathJoin(path, entry.name));
  }
  return files;
}

}  // namespace tavrin::engine
