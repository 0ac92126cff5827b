/*
 * Settles where converted documents land, both for a batch and for a single named output. The
 * batch check works on paths alone, before anything is converted, and gives each file a slot for
 * its error. The single conversion reads its source, then splits: HTML is written piece by piece,
 * while other formats are built in memory first. A failed step returns its error at once, and the
 * steps after it do not run.
 */
#include "cli/cli_outputs.h"

#include <filesystem>
#include <map>

#include "cli/cli_args.h"
#include "cli/cli_streams.h"
#include "support/files.h"
#include "support/paths.h"

namespace tavrin::engine {
namespace {

// The same spelling for every way of naming one path ("out/a", "./out//a", "/cwd/out/a").
std::string comparable(const std::string& path) {
  // Compares text only, so the output need not exist yet, and two names joined by a symbolic link
  // still count as different paths.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return pathClean(path);
  return absolute.lexically_normal().string();
}

std::string withExtension(const std::string& path, std::string_view ext) {
  std::string_view current = pathExt(path);
  return path.substr(0, path.size() - current.size()) + std::string(ext);
}

Result<std::string> readSource(const std::string& source) {
  return source == kStdStream ? readStandardInput() : readFile(source);
}

// Pictures named relative to a document on standard input are looked up from the current folder.
std::string baseFolder(const std::string& source) {
  return source == kStdStream ? "." : pathDir(source);
}

// The source file an output must never replace; standard input has none.
std::string sourceFile(const std::string& source) { return source == kStdStream ? "" : source; }

// The page goes out as it is made and is never held whole.
Result<Converted> htmlToOutput(const std::string& source, const std::string& output,
                               std::string_view text, const ExportRequest& request) {
  const std::string& style = request.style;
  if (output == kStdStream) {
    TRY(streamHtmlExport(text, style, writeStandardOutput, request.options, baseFolder(source)));
    // The empty output path keeps printResult from adding a path line to the document's bytes.
    return Converted{};
  }
  std::string path = pathClean(output);
  TRY(prepareOutputFile(path, sourceFile(source)));
  TRY(writeHtmlExport(path, text, style, OutputKind::Named, request.options, baseFolder(source)));
  return Converted{path, false};
}

Result<Converted> toStandardOutput(const Exported& exported) {
  // Tested before any byte is written, so a pipe expecting a PDF never receives the HTML page.
  if (exported.printPageFallback) {
    return fail("no Chromium-family browser for PDF; nothing was written to standard output");
  }
  TRY(writeStandardOutput(exported.data));
  return Converted{};
}

}  // namespace

std::vector<std::optional<Error>> findOutputClashes(const std::vector<std::string>& files,
                                                    const ExportRequest& request) {
  // One slot per input, in the same order, because convertFiles looks up clashes[i] with the index
  // of the file.
  std::vector<std::optional<Error>> clashes(files.size());
  const std::string& outDir = request.outputFolder;
  std::map<std::string, size_t> owners;  // output path -> first file writing it
  for (size_t i = 0; i < files.size(); ++i) {
    std::string out = outputPathFor(files[i], suggestedName(request.format), outDir);
    // try_emplace keeps the first owner. If a/x.md and b/x.md both lead to out/x.docx, index 0
    // owns the path, index 1 is not fresh, the sources differ, and only clashes[1] is filled.
    auto [owner, fresh] = owners.try_emplace(comparable(out), i);
    if (fresh || comparable(files[owner->second]) == comparable(files[i])) continue;
    clashes[i] = Error(files[i] + ": output " + out + " would overwrite the output of " +
                       files[owner->second]);
  }
  return clashes;
}

Result<Converted> convertToOutput(const std::string& source, const std::string& output,
                                  const ExportRequest& request) {
  TRY_ASSIGN(text, readSource(source));
  // Leaves before exportToFormat, whose result holds the whole document in memory.
  if (request.format == Format::Html) return htmlToOutput(source, output, text, request);
  TRY_ASSIGN(exported, exportToFormat(text, request.format, request.style, baseFolder(source),
                                      nullptr, request.options));
  if (output == kStdStream) return toStandardOutput(exported);

  std::string path = pathClean(output);
  // The extension changes before the path is prepared, so preparing, writing and reporting all use
  // the same name: `-o out/a.pdf` gives out/a.html.
  if (exported.printPageFallback) path = withExtension(path, pathExt(exported.name));
  TRY(prepareOutputFile(path, sourceFile(source)));
  TRY(writeFile(path, exported.data, 0644, OutputKind::Named));
  return Converted{path, exported.printPageFallback};
}

}  // namespace tavrin::engine
