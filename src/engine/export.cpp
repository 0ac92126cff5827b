#include "engine/export.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "convert/browser.h"
#include "convert/docx_pipeline.h"
#include "convert/html_fragment.h"
#include "convert/print_html.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::engine {
namespace {

ExportResult failed(Error err) { return ExportResult{"", "", std::move(err)}; }

ExportResult fromResult(std::string name, Result<std::string> r) {
  if (!r) return ExportResult{std::move(name), "", std::move(r.error())};
  return ExportResult{std::move(name), std::move(*r), std::nullopt};
}

// The browser prints a copy of the page from the temporary folder, where relative picture paths
// lead nowhere; a base address pointing at the document's folder keeps its pictures in the PDF.
std::string withBaseFolder(std::string page, std::string_view baseDir) {
  if (baseDir.empty()) return page;
  size_t head = page.find("<head>");
  if (head == std::string::npos) return page;
  std::error_code ec;
  std::string folder = std::filesystem::absolute(std::string(baseDir), ec).lexically_normal().string();
  if (ec) return page;
  if (!folder.ends_with('/')) folder += '/';
  std::string href = "file://";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : folder) {
    bool plain = std::isalnum(c) || std::strchr("/-._~", c) != nullptr;
    if (plain) {
      href += static_cast<char>(c);
    } else {
      href += '%';
      href += hex[c >> 4];
      href += hex[c & 15];
    }
  }
  page.insert(head + 6, "\n<base href=\"" + href + "\">");
  return page;
}

ExportResult exportPdf(std::string_view markdown, std::string_view style, std::string_view baseDir) {
  auto page = convert::MarkdownToPrintHTML(markdown, style);
  if (!page) return failed(std::move(page.error()));
  std::string browser = convert::FindChromium();
  if (browser.empty()) return ExportResult{"document.html", std::move(*page), ErrNoChromium()};
  convert::PrintSource source{std::string(baseDir), markdown.size()};
  auto pdf = convert::HTMLToPDFBytes(withBaseFolder(std::move(*page), baseDir), browser, source);
  if (!pdf) return failed(std::move(pdf.error()));
  return ExportResult{"document.pdf", std::move(*pdf), std::nullopt};
}

// Whether two paths name the same existing file (so an export never overwrites its source).
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

ExportResult ExportMarkdown(std::string_view markdown, std::string_view format, std::string_view style,
                            std::string_view baseDir) {
  std::string fmt = unicodeLower(trimSpace(format));
  if (fmt.empty()) fmt = "docx";
  std::string_view trimmedStyle = trimSpace(style);
  if (fmt == "docx") {
    return fromResult("document.docx", convert::MarkdownToDocxBytesWithOptions(markdown, trimmedStyle, baseDir));
  }
  if (fmt == "html") return fromResult("document.html", convert::MarkdownToPrintHTML(markdown, trimmedStyle));
  if (fmt == "pdf") return exportPdf(markdown, trimmedStyle, baseDir);
  return failed(Error("unknown format " + goQuote(fmt)));
}

Result<std::string> PreviewHTML(std::string_view markdown) { return convert::GetDocxPreviewHTML(markdown); }

Result<std::string> CopyHTML(std::string_view markdown) { return convert::MarkdownToDocx(markdown); }

std::string outputPathFor(const std::string& source, std::string_view suggestedName, const std::string& outDir) {
  std::string folder = outDir.empty() ? pathDir(source) : outDir;
  return pathJoin(folder, pathStem(source) + std::string(pathExt(suggestedName)));
}

ConvertResult ConvertPath(const std::string& source, std::string_view format, std::string_view style,
                          const std::string& outDir) {
  auto text = readFile(source);
  if (!text) return {"", std::move(text.error())};
  ExportResult exported = ExportMarkdown(*text, format, style, pathDir(source));
  if (exported.err && !is(*exported.err, ErrNoChromiumKind)) return {"", std::move(exported.err)};
  std::string folder = outDir.empty() ? pathDir(source) : outDir;
  if (auto made = mkdirAll(folder, 0755); !made) return {"", std::move(made.error())};
  std::string out = outputPathFor(source, exported.name, outDir);
  if (sameFile(out, source)) {
    return {"", Error("write " + out + ": output would replace its own source file")};
  }
  if (auto written = writeFile(out, exported.data, 0644); !written) return {"", std::move(written.error())};
  return {out, std::move(exported.err)};
}

Result<std::vector<std::string>> MarkdownFiles(const std::string& path) {
  auto status = statPath(path);
  if (!status) return fail(std::move(status.error()));
  if (!status->isDir) return std::vector<std::string>{path};
  auto entries = readDir(path);
  if (!entries) return fail(std::move(entries.error()));
  std::vector<std::string> files;
  for (const DirEntry& entry : *entries) {
    if (entry.isDir || !asciiLower(entry.name).ends_with(".md")) continue;
    files.push_back(pathJoin(path, entry.name));
  }
  return files;
}

bool ValidFormat(std::string_view format) { return format == "docx" || format == "pdf" || format == "html"; }

}  // namespace tavrin::engine
