// The desktop service: every operation the page can call. It converts and stores nothing itself
// (the export facade converts, the settings store keeps settings); it fills in defaults, checks
// what the page sends, remembers where the current document came from, and turns every failure
// into a TextResult for the page. Operations may be called from several threads at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/shell.h"
#include "engine/store.h"
#include "support/cancel.h"
#include "support/json.h"

namespace tavrin::desktop {

struct TextResult {
  bool ok = false;
  std::string error;
  std::string value;
  std::vector<std::string> paths;

  static TextResult success(std::string value = {}, std::vector<std::string> paths = {});
  static TextResult failure(std::string message, std::vector<std::string> paths = {});
};

OrderedJson toJson(const TextResult& result);

struct Picture {
  std::string bytes;
  std::string mimeType;
};

// The operating system the program is built for, as the page and the menu builder compare it.
inline constexpr const char* kPlatform = "linux";

// Raised once by a watch task as its last act; StopWatch waits on it.
class DoneSignal {
 public:
  void raise();
  // True when raised within the timeout.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};

// Lets a line through unless it repeats the previous one within the window.
class RepeatFilter {
 public:
  explicit RepeatFilter(std::chrono::steady_clock::duration window) : window_(window) {}
  bool fresh(const std::string& line, std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::duration window_;
  std::string last_;
  std::chrono::steady_clock::time_point at_{};
};

class AppService {
 public:
  using PromptSave = std::function<Result<std::string>(const std::string& name, const std::string& format,
                                                       const std::string& folder)>;
  using Emit = std::function<void(const std::string& name, const Json& data)>;

  // shell may be null: there is then no shell application (no dialogs, clipboard or events).
  AppService(store::Store& store, Shell* shell) : store_(store), shell_(shell) {}
  // Stops a running watch so its task never outlives the service.
  ~AppService();
  AppService(const AppService&) = delete;
  AppService& operator=(const AppService&) = delete;

  // Seams that replace the shell's save dialog and event emission.
  PromptSave promptSave;
  Emit emit;
  // Set once the main window exists; the save dialog is then attached to it.
  bool win = false;

  std::string Version() const;
  OrderedJson Status();
  TextResult SaveSettings(const store::Settings& settings);
  TextResult SetExportAction(const std::string& action);
  TextResult Preview(const std::string& markdown);
  TextResult CopyHTML(const std::string& markdown);
  TextResult SetClipboardText(const std::string& text);
  TextResult ReadFile(const std::string& path);
  void NewDocument();
  // The Markdown itself: written back to its file, or to a file chosen in the save dialog. Both
  // replace the file atomically and make it the current document.
  TextResult SaveText(const std::string& path, const std::string& markdown);
  TextResult SaveTextAs(const std::string& markdown);
  // A stamp that changes whenever the file is rewritten, so the page notices edits made on disk.
  TextResult FileStamp(const std::string& path);
  // An exported file opened with the user's application, or shown in the file manager.
  TextResult OpenPath(const std::string& path);
  TextResult ShowInFolder(const std::string& path);
  // Ends the application once the page has settled unsaved edits.
  void Quit();
  TextResult ExpandPaths(const std::vector<std::string>& paths);
  TextResult OpenFiles();
  TextResult OpenFolder();
  TextResult ChooseFolder(const std::string& title);
  TextResult ChooseOutput();
  void About();

  TextResult ExportText(const std::string& markdown, const std::string& format, const std::string& style,
                        const std::string& target);
  TextResult ExportPaths(const std::vector<std::string>& paths, const std::string& format,
                         const std::string& style, const std::string& outputFolder);

  TextResult StartWatch(const std::string& folder, const std::string& format, const std::string& style,
                        const std::string& outputFolder);
  void StopWatch();
  TextResult SetWatch(bool enabled, const std::string& folder);

  // The signed update manifest, checked on request only; every outcome is a record, never an error.
  OrderedJson CheckUpdate();

  // Where the current document came from (for the proposed save name); read under one lock.
  std::pair<std::string, std::string> lastDocument() const;
  // A picture that the open document refers to, for the preview (see readDocumentPicture).
  Result<Picture> documentPicture(std::string_view address) const;

 private:
  Result<std::string> chooseFolder(const std::string& title);
  Result<std::string> saveDialog(const std::string& name, const std::string& format, const std::string& folder);
  void emitEvent(const std::string& name, const Json& data);
  TextResult writeDocument(const std::string& path, const std::string& markdown);

  store::Store& store_;
  Shell* shell_;

  mutable std::mutex docMu_;
  std::string lastDir_;
  std::string lastStem_;

  std::mutex mu_;  // guards the three watch fields
  std::unique_ptr<CancelToken> cancel_;
  std::shared_ptr<DoneSignal> done_;
  std::string watchDir_;
  // Page calls are served concurrently; watch operations run one after the other so that a
  // second call always stops the first call's task.
  std::recursive_mutex watchOpMu_;
};

bool isMarkdownName(std::string_view name);

// A picture of the open document as the preview asks for it: address is the percent-encoded path
// below the document's folder. Only regular files inside the folder whose bytes are the picture
// type their extension claims are served; anything else is an error.
Result<Picture> readDocumentPicture(const std::string& folder, std::string_view address);
bool validAction(std::string_view action);

}  // namespace tavrin::desktop
