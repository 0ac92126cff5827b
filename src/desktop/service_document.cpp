// The Markdown document itself: opening and saving it, noticing changes on disk, the open and
// folder dialogs, and handing exported files to the desktop.
#include "desktop/service_document.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "engine/export.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::desktop {

bool isMarkdownName(std::string_view name) {
  std::string ext = asciiLower(pathExt(name));
  return ext == ".md" || ext == ".markdown" || ext == ".txt";
}

TextResult DocumentService::Preview(const std::string& markdown) {
  return TextResult::from(engine::PreviewHTML(markdown));
}

TextResult DocumentService::CopyHTML(const std::string& markdown) {
  return TextResult::from(engine::CopyHTML(markdown));
}

TextResult DocumentService::SetClipboardText(const std::string& text) {
  if (ctx_.shell == nullptr) return TextResult::failure("clipboard unavailable");
  if (!ctx_.shell->setClipboardText(text))
    return TextResult::failure("could not copy to clipboard");
  return TextResult::success();
}

TextResult DocumentService::ReadFile(const std::string& path) {
  auto content = readFile(path);
  if (!content) return TextResult::failure(content.error().message());
  remember(path);
  return TextResult::success(std::move(*content), {path});
}

void DocumentService::NewDocument() {
  std::lock_guard lock(mu_);
  lastDir_.clear();
  lastStem_.clear();
}

std::pair<std::string, std::string> DocumentService::lastDocument() const {
  std::lock_guard lock(mu_);
  return {lastDir_, lastStem_};
}

TextResult DocumentService::ExpandPaths(const std::vector<std::string>& paths) {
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

TextResult DocumentService::OpenFiles() {
  if (ctx_.shell == nullptr) return TextResult::success();
  OpenDialogOptions options{"Open Markdown", {{"Markdown", "*.md;*.markdown;*.txt"}}, true, true};
  auto chosen = ctx_.shell->openFiles(options);
  if (!chosen) return TextResult::failure(chosen.error().message());
  return TextResult::success("", std::move(*chosen));
}

Result<std::string> DocumentService::chooseFolder(const std::string& title) {
  if (ctx_.shell == nullptr) return std::string();
  return ctx_.shell->chooseFolder(title);
}

TextResult DocumentService::OpenFolder() {
  auto folder = chooseFolder("Open Folder");
  if (!folder) return TextResult::failure(folder.error().message());
  if (folder->empty()) return TextResult::success();
  auto files = engine::MarkdownFiles(*folder);
  if (!files) return TextResult::failure(files.error().message());
  return TextResult::success(*folder, std::move(*files));
}

TextResult DocumentService::ChooseFolder(const std::string& title) {
  return TextResult::from(chooseFolder(title.empty() ? "Choose a folder" : title));
}

TextResult DocumentService::ChooseOutput() { return ChooseFolder("Output folder"); }

void DocumentService::remember(const std::string& path) {
  std::lock_guard lock(mu_);
  lastDir_ = pathDir(path);
  lastStem_ = pathStem(path);
}

Result<Picture> DocumentService::documentPicture(std::string_view address) const {
  return readDocumentPicture(lastDocument().first, address);
}

TextResult DocumentService::writeDocument(const std::string& path, const std::string& markdown) {
  if (auto written = writeFile(path, markdown, 0644, OutputKind::Named); !written) {
    return TextResult::failure(written.error().message());
  }
  remember(path);
  return TextResult::success(path, {path});
}

TextResult DocumentService::SaveText(const std::string& path, const std::string& markdown) {
  if (trimSpace(path).empty()) return SaveTextAs(markdown);
  return writeDocument(path, markdown);
}

TextResult DocumentService::SaveTextAs(const std::string& markdown) {
  auto [dir, stem] = lastDocument();
  SaveDialogOptions options{(stem.empty() ? "document" : stem) + ".md",
                            "Save Markdown",
                            dir,
                            {{"Markdown", "*.md;*.markdown;*.txt"}},
                            true,
                            false};
  auto target = ctx_.askSavePath(std::move(options), "md");
  if (!target) return TextResult::failure(target.error().message());
  if (target->empty()) return TextResult::success();  // cancelled, or no way to ask
  return writeDocument(*target, markdown);
}

TextResult DocumentService::FileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return TextResult::failure(systemError("stat", path, errno).message());
  }
  // Saving by rename gives a new inode even when the time and size happen to stay the same.
  std::string stamp = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                      ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_ino);
  return TextResult::success(std::move(stamp), {path});
}

// Only the files an export writes are handed to other programs: opening anything else with its
// default application could start a program or a script.
TextResult DocumentService::OpenPath(const std::string& path) {
  std::string ext = asciiLower(pathExt(path));
  if (ext != ".docx" && ext != ".pdf" && ext != ".html")
    return TextResult::failure("can't open " + pathBase(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return TextResult::failure(systemError("open", path, errno).message());
  if (!S_ISREG(st.st_mode)) return TextResult::failure("can't open " + pathBase(path));
  if (ctx_.shell == nullptr || !ctx_.shell->openPath(path))
    return TextResult::failure("can't open " + pathBase(path));
  return TextResult::success(path);
}

TextResult DocumentService::ShowInFolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return TextResult::failure(systemError("stat", path, errno).message());
  if (ctx_.shell == nullptr || !ctx_.shell->showInFolder(path))
    return TextResult::failure("can't show " + pathBase(path));
  return TextResult::success(path);
}

}  // namespace tavrin::desktop
