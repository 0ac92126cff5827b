/*
 * Handles conversions whose output place matters: one function finds, before anything is written,
 * sources in a batch that would write the same output, and the other converts a single source to a
 * named file or to standard output. The clash check compares path spellings, because the outputs
 * may not exist yet, while the guard on a source file compares file identity on disk.
 */
#include "engine/cli_outputs.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "engine/cli_args.h"
#include "engine/cli_streams.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::engine {
namespace {

// The same spelling for every way of naming one path ("out/a", "./out//a", "/cwd/out/a").
std::string comparable(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Without an absolute form the cleaned relative path still serves for comparison. Neither form
  // follows symbolic links.
  if (ec) return pathClean(path);
  return absolute.lexically_normal().string();
}

// Whether two paths name the same existing file, so an output never replaces its source.
bool sameFile(const std::string& a, const std::string& b) {
  // Device and inode together identify a file, so links to it match as well. An output that does
  // not exist yet fails its stat and counts as different.
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string withExtension(const std::string& path, std::string_view ext) {
  // With ".html", "out/a.pdf" becomes "out/a.html"; the extension includes its dot.
  std::string_view current = pathExt(path);
  return path.substr(0, path.size() - current.size()) + std::string(ext);
}

Result<std::string> readSource(const std::string& source) {
  return source == kStdStream ? readStandardInput() : readFile(source);
}

// Pictures named relative to a document on standard input are looked up from the current folder.
std::string baseFolder(const std::string& source) { return source == kStdStream ? "." : pathDir(source); }

ConvertResult toStandardOutput(const ExportResult& exported) {
  // The caller has already returned on other errors, so an error here means the missing browser.
  // HTML in a stream expected to hold a PDF would mislead its reader, so nothing is written.
  if (exported.err) {
    return {"", Error("no Chromium-family browser for PDF; nothing was written to standard output")};
  }
  if (auto written = writeStandardOutput(exported.data); !written) return {"", std::move(written.error())};
  return {"", std::nullopt};
}

}  // namespace

std::vector<std::optional<Error>> findOutputClashes(const std::vector<std::string>& files,
                                                    std::string_view format, const std::string& outDir) {
  // One slot per file, at the same index; an empty slot means no clash.
  std::vector<std::optional<Error>> clashes(files.size());
  std::string fmt = unicodeLower(trimSpace(format));
  if (fmt.empty()) fmt = "docx";
  if (!ValidFormat(fmt)) return clashes;  // every file fails with the facade's message anyway
  std::map<std::string, size_t> owners;    // output path -> first file writing it
  for (size_t i = 0; i < files.size(); ++i) {
    std::string out = outputPathFor(files[i], "document." + fmt, outDir);
    // The first file keeps the output. With outDir "out", a/x.md and b/x.md both lead to
    // out/x.docx, and only the second gets an error. The same source listed twice is no clash.
    auto [owner, fresh] = owners.try_emplace(comparable(out), i);
    if (fresh || comparable(files[owner->second]) == comparable(files[i])) continue;
    clashes[i] = Error(files[i] + ": output " + out + " would overwrite the output of " + files[owner->second]);
  }
  return clashes;
}

ConvertResult convertToOutput(const std::string& source, const std::string& output, std::string_view format,
                              std::string_view style) {
  auto text = readSource(source);
  if (!text) return {"", std::move(text.error())};
  ExportResult exported = ExportMarkdown(*text, format, style, baseFolder(source));
  if (exported.err && !is(*exported.err, ErrNoChromiumKind)) return {"", std::move(exported.err)};
  if (output == kStdStream) return toStandardOutput(exported);

  std::string path = pathClean(output);
  // The extension changes before the source check and the write, so both use the final path.
  if (exported.err) path = withExtension(path, pathExt(exported.name));
  if (auto made = mkdirAll(pathDir(path), 0755); !made) return {"", std::move(made.error())};
  if (source != kStdStream && sameFile(path, source)) {
    return {"", Error("write " + path + ": output would replace its own source file")};
  }
  if (auto written = writeFile(path, exported.data, 0644); !written) {
    return {"", std::move(written.error())};
  }
  // Path and error can both be set: the print page was written, and the error tells why it is no
  // PDF.
  return {path, std::move(exported.err)};
}

}  // namespace tavrin::engine
