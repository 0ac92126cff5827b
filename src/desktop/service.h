// The desktop service: every operation the page can call. It converts and stores nothing itself
// (the export facade converts, the settings store keeps settings); it fills in defaults, checks
// what the page sends, remembers where the current document came from, and turns every failure
// into a TextResult for the page. Operations may be called from several threads at once.
#pragma once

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

  // Where the current document came from (for the proposed save name); read under one lock.
  std::pair<std::string, std::string> lastDocument() const;

 private:
  Result<std::string> chooseFolder(const std::string& title);
  Result<std::string> saveDialog(const std::string& name, const std::string& format, const std::string& folder);
  void emitEvent(const std::string& name, const Json& data);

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
bool validAction(std::string_view action);

}  // namespace tavrin::desktop
