/*
 * Exports Markdown either from the editor's text to one file or from a list of paths as a batch.
 * Both routes first turn the page's format and style into a request through engine::resolveExport,
 * each with its own rule set, and report failures as a TextResult. The single export then settles
 * a target, converts and writes the file here; the batch leaves the output path to
 * engine::ConvertPath and reports progress through events. The service context supplies settings,
 * dialogs and events, and the document service supplies the current folder and stem.
 */
#include "desktop/service_export.h"

#include "engine/export.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::desktop {
namespace {

// Changes ASCII letters only, whatever the locale, which is enough for a format name in a dialog
// title: "pdf" gives "Save PDF".
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<FileFilter> filtersFor(std::string_view format) {
  auto parsed = engine::formatFromName(engine::normaliseFormat(format));
  // An unknown format only leaves the dialog without filters; it isn't an error here.
  if (!parsed) return {};
  switch (*parsed) {
    case engine::Format::Pdf:
      return {{"PDF Document", "*.pdf"}};
    case engine::Format::Docx:
      return {{"Word Document", "*.docx"}};
    case engine::Format::Html:
      return {{"HTML Document", "*.html"}};
  }
  return {};
}

// A PDF target gets the print page's extension when the page was written in its place.
std::string htmlTargetFor(const std::string& target) {
  std::string_view ext = pathExt(target);
  if (asciiLower(ext) != ".pdf") return target;
  // The extension is cut by its length, so its case doesn't matter: "report.PDF" loses four
  // characters and becomes "report.html".
  return target.substr(0, target.size() - ext.size()) + ".html";
}

}  // namespace

Result<std::string> ExportService::saveDialog(const std::string& name, const std::string& format,
                                              const std::string& folder) {
  return ctx_.askSavePath({name, "Save " + upper(format), folder, filtersFor(format), true, false},
                          format);
}

Result<std::string> ExportService::chooseTarget(const std::string& given, engine::Format format,
                                                const std::string& folder,
                                                const std::string& stem) {
  // A given target is used unchanged: no dialog, and no extension added.
  if (!given.empty()) return given;
  std::string name = stem + "." + std::string(engine::formatName(format));
  TRY_ASSIGN(chosen, saveDialog(name, std::string(engine::formatName(format)), folder));
  // An empty answer is passed on as a cancel only if a dialog could be asked; otherwise it falls
  // through to the proposed name.
  if (!chosen.empty() || ctx_.canAskForPath()) return chosen;
  // No way to ask: the proposed name in the proposed folder, or in the application folder.
  return pathJoin(folder.empty() ? ctx_.store.Dir() : folder, name);
}

TextResult ExportService::ExportText(const std::string& markdown, const std::string& format,
                                     const std::string& style, const std::string& targetIn) {
  store::Settings settings = ctx_.store.Settings();
  auto request = engine::resolveExport({format, style, ""}, settings, engine::kPageExportRules);
  if (!request) return TextResult::failure(request.error().message());
  // Folder and stem come from one call, so they belong to the same document even if another is
  // opened meanwhile.
  auto [lastDir, lastStem] = documents_.lastDocument();
  std::string folder = request->outputFolder.empty() ? lastDir : request->outputFolder;
  auto target =
      chooseTarget(targetIn, request->format, folder, lastStem.empty() ? "document" : lastStem);
  if (!target) return TextResult::failure(target.error().message());
  if (target->empty()) return TextResult::success();  // cancelled

  // Conversion waits until a target is known, so a cancelled dialog costs no rendering. The base
  // folder is the document's own, not the output folder.
  auto exported = engine::exportToFormat(markdown, request->format, request->style, lastDir,
                                         nullptr, request->options);
  if (!exported) return TextResult::failure(exported.error().message());
  std::string path = exported->printPageFallback ? htmlTargetFor(*target) : *target;
  // TRY returns from the enclosing function, so the lambda gives it one returning Status; both
  // failures then become a TextResult below.
  auto written = [&]() -> Status {
    TRY(mkdirAll(pathDir(path), 0755));
    return writeFile(path, exported->data, 0644, OutputKind::Named);
  }();
  if (!written) return TextResult::failure(written.error().message());
  TextResult result = TextResult::success(path);
  // The result stays a success: error carries a notice here, and the path is the .html file
  // actually written.
  if (exported->printPageFallback) result.error = engine::printPageNotice();
  return result;
}

TextResult ExportService::ExportPaths(const std::vector<std::string>& paths,
                                      const std::string& format, const std::string& style,
                                      const std::string& outputFolder) {
  if (paths.empty()) return TextResult::failure("no files to export");
  auto request = engine::resolveExport({format, style, outputFolder}, ctx_.store.Settings(),
                                       engine::kPageBatchRules);
  if (!request) return TextResult::failure(request.error().message());
  std::string f(engine::formatName(request->format));
  std::vector<std::string> written;
  // The page shows each file's progress as it goes: "start" before, "done" or "failed" after.
  auto progress = [&](size_t index, const char* state) {
    ctx_.emitEvent("export-progress", Json{{"path", paths[index]},
                                           {"index", index},
                                           {"total", paths.size()},
                                           {"format", f},
                                           {"state", state}});
  };
  // The batch stops at the first failure. With three paths and the second failing, the events are
  // start 0, done 0, start 1, failed 1; the third is never tried, and the failure still lists the
  // first output.
  for (size_t i = 0; i < paths.size(); ++i) {
    progress(i, "start");
    auto converted = engine::ConvertPath(paths[i], *request);
    if (!converted) {
      progress(i, "failed");
      return TextResult::failure(pathBase(paths[i]) + ": " + converted.error().message(),
                                 std::move(written));
    }
    written.push_back(converted->outputPath);
    progress(i, "done");
  }
  return TextResult::success(f, std::move(written));
}

}  // namespace tavrin::desktop
