// The Markdown document itself: opening and saving it, noticing changes on disk, the open and
// folder dialogs, and handing exported files to the desktop.
#include "desktop/service_document.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "engine/export.h"
#include "html/copy_pictures.h"
#include "log/logger.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::desktop {

bool isMarkdownName(std::string_view name) {
  std::string ext = asciiLower(pathExt(name));
  return ext == ".md" || ext == ".markdown" || ext == ".txt";
}

// The preview and the copy both colour code by the saved choice, so a paste looks as the preview.
TextResult DocumentService::Preview(const std::string& markdown) {
  return TextResult::from(engine::PreviewHTML(markdown, ctx_.store.Settings().Highlight));
}

// The copy carries the document's local pictures inside it; the preview keeps pointing at the
// files, which the window serves itself.
TextResult DocumentService::CopyHTML(const std::string& markdown) {
  auto fragment = engine::CopyHTML(markdown, ctx_.store.Settings().Highlight);
  if (!fragment) return TextResult::failure(fragment.error().message());
  return TextResult::success(
      convert::embedFragmentPictures(std::move(*fragment), lastDocument().first));
}

TextResult DocumentService::SetClipboardText(const std::string& text) {
  if (ctx_.shell == nullptr) return TextResult::failure("clipboard unavailable");
  if (!ctx_.shell->setClipboardText(text))
    return TextResult::failure("could not copy to clipboard");
  return TextResult::success();
}

OpenedDocument DocumentService::ReadDocument(const std::string& path, const std::string& encoding) {
  bool chosen = !trimSpace(encoding).empty();
  TextEncoding wanted = TextEncoding::Utf8;
  if (chosen) {
    auto named = encodingFromName(encoding);
    if (!named) return {TextResult::failure(named.error().message()), {}};
    wanted = *named;
  }
  auto content = readFile(path);
  if (!content) return {TextResult::failure(content.error().message()), {}};
  EditorText decoded = decodeDocument(*content, wanted);
  content->clear();
  {
    std::lock_guard lock(mu_);
    formats_[path] = {decoded.format, chosen || decoded.format.badBytes == 0};
  }
  remember(path);
  rememberRecent(path);
  return {TextResult::success(std::move(decoded.text), {path}), decoded.format};
}

OrderedJson toJson(const OpenedDocument& opened) {
  OrderedJson json = toJson(opened.result);
  json["encoding"] = std::string(encodingName(opened.format.encoding));
  json["bom"] = opened.format.bom;
  json["lineEnds"] = std::string(lineEndsName(opened.format.lineEnds));
  json["badBytes"] = opened.format.badBytes;
  return json;
}

void DocumentService::NewDocument() {
  std::lock_guard lock(mu_);
  lastDir_.clear();
  lastStem_.clear();
  lastPath_.clear();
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
  auto chosen = ctx_.shell->chooseFilesToOpen(options);
  if (!chosen) return TextResult::failure(chosen.error().message());
  return TextResult::success("", std::move(*chosen));
}

Result<std::string> DocumentService::askForFolder(const std::string& title) {
  if (ctx_.shell == nullptr) return std::string();
  return ctx_.shell->chooseFolder(title);
}

TextResult DocumentService::OpenFolder() {
  auto folder = askForFolder("Open Folder");
  if (!folder) return TextResult::failure(folder.error().message());
  if (folder->empty()) return TextResult::success();
  auto files = engine::MarkdownFiles(*folder);
  if (!files) return TextResult::failure(files.error().message());
  return TextResult::success(*folder, std::move(*files));
}

TextResult DocumentService::ChooseFolder(const std::string& title) {
  return TextResult::from(askForFolder(title.empty() ? "Choose a folder" : title));
}

TextResult DocumentService::ChooseOutput() { return ChooseFolder("Output folder"); }

void DocumentService::remember(const std::string& path) {
  std::lock_guard lock(mu_);
  lastDir_ = pathDir(path);
  lastStem_ = pathStem(path);
  lastPath_ = path;
}

// The list is a convenience: a state.json that cannot be written must not fail the open or the
// save that the user asked for, so its error stops here.
void DocumentService::rememberRecent(const std::string& path) {
  if (auto saved = ctx_.store.AddRecentFile(path); !saved)
    log::Get().Debug("recent files not saved", Json{{"error", saved.error().message()}});
}

Result<Picture> DocumentService::documentPicture(std::string_view address) const {
  return readDocumentPicture(lastDocument().first, address);
}

TextResult DocumentService::writeDocument(const std::string& path, const std::string& markdown,
                                          const DiskFormat& format) {
  auto bytes = encodeDocument(markdown, format);
  if (!bytes) return TextResult::failure(bytes.error().message());
  if (auto written = writeFile(path, *bytes, 0644, OutputKind::Named); !written) {
    return TextResult::failure(written.error().message());
  }
  {
    std::lock_guard lock(mu_);
    formats_[path] = {format, true};
  }
  remember(path);
  rememberRecent(path);
  return TextResult::success(path, {path});
}

TextResult DocumentService::SaveText(const std::string& path, const std::string& markdown) {
  if (trimSpace(path).empty()) return SaveTextAs(markdown);
  DiskFormat format;  // a file never read for the editor gets the text as it is
  {
    std::lock_guard lock(mu_);
    if (auto known = formats_.find(path); known != formats_.end()) {
      if (!known->second.confirmed) {
        size_t n = known->second.format.badBytes;
        return TextResult::failure("it has " + std::to_string(n) + (n == 1 ? " byte" : " bytes") +
                                   " that UTF-8 cannot read, and saving would replace them; reopen "
                                   "it as Windows-1252, or use Save As to write UTF-8");
      }
      format = known->second.format;
    }
  }
  return writeDocument(path, markdown, format);
}

TextResult DocumentService::SaveTextAs(const std::string& markdown) {
  auto [dir, stem] = lastDocument();
  SaveDialogOptions options{(stem.empty() ? "document" : stem) + ".md",
                            "Save Markdown",
                            dir,
                            {{"Markdown", "*.md;*.markdown;*.txt"}},
                            true,
                            false};
  // The copy keeps the document's line ends and byte-order mark, and is UTF-8: Save As is where
  // the user turns a file of another encoding, or one with unreadable bytes, into UTF-8.
  DiskFormat format;
  {
    std::lock_guard lock(mu_);
    if (auto known = formats_.find(lastPath_); known != formats_.end()) {
      format.lineEnds = known->second.format.lineEnds;
      format.bom = known->second.format.bom && known->second.format.encoding == TextEncoding::Utf8;
    }
  }
  auto target = ctx_.askSavePath(std::move(options), "md");
  if (!target) return TextResult::failure(target.error().message());
  if (target->empty()) return TextResult::success();  // cancelled, or no way to ask
  return writeDocument(*target, markdown, format);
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
