// Desktop export: the editor's text through the save dialog, and batches into a folder.
#include "desktop/service.h"
#include "engine/export.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::desktop {
namespace {

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<FileFilter> filtersFor(std::string_view format) {
  std::string f = unicodeLower(trimSpace(format));
  if (f == "pdf") return {{"PDF Document", "*.pdf"}};
  if (f == "docx") return {{"Word Document", "*.docx"}};
  if (f == "html") return {{"HTML Document", "*.html"}};
  return {};
}

// A PDF target gets the print page's extension when the page was written in its place.
std::string htmlTargetFor(const std::string& target) {
  std::string_view ext = pathExt(target);
  if (asciiLower(ext) != ".pdf") return target;
  return target.substr(0, target.size() - ext.size()) + ".html";
}

}  // namespace

Result<std::string> AppService::saveDialog(const std::string& name, const std::string& format,
                                           const std::string& folder) {
  if (promptSave) return promptSave(name, format, folder);
  if (shell_ == nullptr) return std::string();
  SaveDialogOptions options{name, "Save " + upper(format), folder, filtersFor(format), true, win};
  return shell_->saveFile(options);
}

TextResult AppService::ExportText(const std::string& markdown, const std::string& format,
                                  const std::string& style, const std::string& targetIn) {
  store::Settings settings = store_.Settings();
  std::string f = unicodeLower(trimSpace(format));
  if (f.empty()) f = settings.DefaultFormat;
  if (!engine::ValidFormat(f)) return TextResult::failure("unknown format " + f);
  std::string chosenStyle = style.empty() ? settings.Style : style;
  auto [lastDir, lastStem] = lastDocument();
  std::string target = targetIn;
  if (target.empty()) {
    std::string stem = lastStem.empty() ? "document" : lastStem;
    std::string folder = settings.OutputFolder.empty() ? lastDir : settings.OutputFolder;
    auto chosen = saveDialog(stem + "." + f, f, folder);
    if (!chosen) return TextResult::failure(chosen.error().message());
    target = *chosen;
    if (target.empty()) {
      if (promptSave || shell_ != nullptr) return TextResult::success();  // cancelled
      target = pathJoin(folder.empty() ? store_.Dir() : folder, stem + "." + f);
    }
  }
  engine::ExportResult exported = engine::ExportMarkdown(markdown, f, chosenStyle, lastDir);
  bool noBrowser = exported.err && is(*exported.err, ErrNoChromiumKind);
  if (exported.err && !noBrowser) return TextResult::failure(exported.err->message());
  if (noBrowser) target = htmlTargetFor(target);
  if (auto made = mkdirAll(pathDir(target), 0755); !made) return TextResult::failure(made.error().message());
  if (auto written = writeFile(target, exported.data, 0644); !written) {
    return TextResult::failure(written.error().message());
  }
  TextResult result = TextResult::success(target);
  if (noBrowser) result.error = exported.err->message();
  return result;
}

TextResult AppService::ExportPaths(const std::vector<std::string>& paths, const std::string& format,
                                   const std::string& style, const std::string& outputFolder) {
  if (paths.empty()) return TextResult::failure("no files to export");
  store::Settings settings = store_.Settings();
  std::string f = unicodeLower(trimSpace(format));
  if (f.empty() || f == "copy") f = settings.DefaultFormat;
  if (!engine::ValidFormat(f)) return TextResult::failure("unknown format " + f);
  std::string chosenStyle = style.empty() ? settings.Style : style;
  std::string folder = outputFolder.empty() ? settings.OutputFolder : outputFolder;
  std::vector<std::string> written;
  // The page shows each file's progress as it goes: "start" before, "done" or "failed" after.
  auto progress = [&](size_t index, const char* state) {
    emitEvent("export-progress", Json{{"path", paths[index]}, {"index", index}, {"total", paths.size()},
                                      {"format", f}, {"state", state}});
  };
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    progress(i, "start");
    engine::ConvertResult r = engine::ConvertPath(path, f, chosenStyle, folder);
    if (!r.outputPath.empty()) written.push_back(r.outputPath);
    if (r.err && !is(*r.err, ErrNoChromiumKind)) {
      progress(i, "failed");
      return TextResult::failure(pathBase(path) + ": " + r.err->message(), std::move(written));
    }
    progress(i, "done");
  }
  return TextResult::success(f, std::move(written));
}

}  // namespace tavrin::desktop
