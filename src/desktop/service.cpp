#include "desktop/service.h"

#include <set>

#include "engine/export.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"
#include "support/version.h"

namespace tavrin::desktop {

TextResult TextResult::success(std::string value, std::vector<std::string> paths) {
  return {true, "", std::move(value), std::move(paths)};
}

TextResult TextResult::failure(std::string message, std::vector<std::string> paths) {
  return {false, std::move(message), "", std::move(paths)};
}

OrderedJson toJson(const TextResult& r) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = r.ok;
  j["error"] = r.error;
  j["value"] = r.value;
  j["paths"] = r.paths;
  return j;
}

bool isMarkdownName(std::string_view name) {
  std::string ext = asciiLower(pathExt(name));
  return ext == ".md" || ext == ".markdown" || ext == ".txt";
}

bool validAction(std::string_view action) {
  return engine::ValidFormat(action) || action == "copy";
}

namespace {

std::string normalised(std::string_view text) { return unicodeLower(trimSpace(text)); }

}  // namespace

std::string AppService::Version() const { return kVersion; }

OrderedJson AppService::Status() {
  std::string watching;
  {
    std::lock_guard lock(mu_);
    watching = watchDir_;
  }
  OrderedJson j = store::toJson(store_.Snapshot());
  j["platform"] = kPlatform;
  j["watching"] = watching;
  return j;
}

TextResult AppService::SaveSettings(const store::Settings& incoming) {
  store::Settings current = store_.Settings();
  std::string format = normalised(incoming.DefaultFormat);
  std::string action = normalised(incoming.ExportAction);
  if (action.empty()) action = !format.empty() && current.ExportAction != "copy" ? format : current.ExportAction;
  if (!validAction(action)) return TextResult::failure("unknown export action " + action);
  if (engine::ValidFormat(action)) format = action;
  if (format.empty()) format = current.DefaultFormat;
  if (!engine::ValidFormat(format)) return TextResult::failure("unknown format " + format);
  store::Settings next{format,
                       incoming.OutputFolder,
                       incoming.Style,
                       action,
                       incoming.WatchFolder.empty() ? current.WatchFolder : incoming.WatchFolder,
                       current.WatchEnabled};
  if (auto saved = store_.SaveSettings(next); !saved) return TextResult::failure(saved.error().message());
  return TextResult::success();
}

TextResult AppService::SetExportAction(const std::string& raw) {
  std::string action = normalised(raw);
  if (!validAction(action)) return TextResult::failure("unknown export action " + action);
  store::Settings s = store_.Settings();
  s.ExportAction = action;
  if (engine::ValidFormat(action)) s.DefaultFormat = action;
  if (auto saved = store_.SaveSettings(s); !saved) return TextResult::failure(saved.error().message());
  return TextResult::success(action);
}

TextResult AppService::Preview(const std::string& markdown) {
  auto html = engine::PreviewHTML(markdown);
  if (!html) return TextResult::failure(html.error().message());
  return TextResult::success(std::move(*html));
}

TextResult AppService::CopyHTML(const std::string& markdown) {
  auto html = engine::CopyHTML(markdown);
  if (!html) return TextResult::failure(html.error().message());
  return TextResult::success(std::move(*html));
}

TextResult AppService::SetClipboardText(const std::string& text) {
  if (shell_ == nullptr) return TextResult::failure("clipboard unavailable");
  if (!shell_->setClipboardText(text)) return TextResult::failure("could not copy to clipboard");
  return TextResult::success();
}

TextResult AppService::ReadFile(const std::string& path) {
  auto content = readFile(path);
  if (!content) return TextResult::failure(content.error().message());
  {
    std::lock_guard lock(docMu_);
    lastDir_ = pathDir(path);
    lastStem_ = pathStem(path);
  }
  return TextResult::success(std::move(*content), {path});
}

void AppService::NewDocument() {
  std::lock_guard lock(docMu_);
  lastDir_.clear();
  lastStem_.clear();
}

std::pair<std::string, std::string> AppService::lastDocument() const {
  std::lock_guard lock(docMu_);
  return {lastDir_, lastStem_};
}

TextResult AppService::ExpandPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  std::set<std::string> taken;
  bool sawFolder = false;
  for (const std::string& path : paths) {
    auto status = statPath(path);
    if (!status) continue;  // missing or unreadable entries are skipped silently
    if (status->isDir) {
      auto listed = engine::MarkdownFiles(path);
      if (!listed) return TextResult::failure(listed.error().message());
      sawFolder = true;
      for (std::string& file : *listed) {
        if (taken.insert(file).second) files.push_back(std::move(file));
      }
    } else if (isMarkdownName(path) && taken.insert(path).second) {
      files.push_back(path);
    }
  }
  return TextResult::success(sawFolder ? "folder" : "", std::move(files));
}

TextResult AppService::OpenFiles() {
  if (shell_ == nullptr) return TextResult::success();
  OpenDialogOptions options{"Open Markdown", {{"Markdown", "*.md;*.markdown;*.txt"}}, true, true};
  auto chosen = shell_->openFiles(options);
  if (!chosen) return TextResult::failure(chosen.error().message());
  return TextResult::success("", std::move(*chosen));
}

Result<std::string> AppService::chooseFolder(const std::string& title) {
  if (shell_ == nullptr) return std::string();
  return shell_->chooseFolder(title);
}

TextResult AppService::OpenFolder() {
  auto folder = chooseFolder("Open Folder");
  if (!folder) return TextResult::failure(folder.error().message());
  if (folder->empty()) return TextResult::success();
  auto files = engine::MarkdownFiles(*folder);
  if (!files) return TextResult::failure(files.error().message());
  return TextResult::success(*folder, std::move(*files));
}

TextResult AppService::ChooseFolder(const std::string& title) {
  auto folder = chooseFolder(title.empty() ? "Choose a folder" : title);
  if (!folder) return TextResult::failure(folder.error().message());
  return TextResult::success(std::move(*folder));
}

TextResult AppService::ChooseOutput() { return ChooseFolder("Output folder"); }

void AppService::About() {
  if (shell_ != nullptr) shell_->about();
}

void AppService::emitEvent(const std::string& name, const Json& data) {
  if (emit) {
    emit(name, data);
  } else if (shell_ != nullptr) {
    shell_->emit(name, data);
  }
}

}  // namespace tavrin::desktop
