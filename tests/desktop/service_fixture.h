// The desktop service under test with a scripted shell, real settings store and real folders.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "desktop/service.h"
#include "testing/run_program.h"

namespace tavrin::desktop {

using tavrin::testutil::TempDir;

// A shell whose dialogs answer what the test scripted and which records what it was asked.
class ScriptedShell : public Shell {
 public:
  std::vector<std::string> files;
  // Left empty, as savePath is by default, it plays a dialog the user cancelled.
  std::string folder;
  std::string savePath;
  // When false, setClipboardText still records the text but reports failure.
  bool clipboardWorks = true;
  // Stays empty until a save dialog has been asked for, so a test can tell that from one with
  // blank options.
  std::optional<SaveDialogOptions> lastSave;
  std::string lastFolderTitle;
  std::string clipboard;
  int aboutShown = 0;
  int quitCalls = 0;
  std::vector<std::string> opened, shown;
  std::vector<std::pair<std::string, Json>> events;
  // Guards events, which emit fills; the other records are written without it.
  std::mutex mu;

  Result<std::vector<std::string>> chooseFilesToOpen(const OpenDialogOptions&) override {
    return files;
  }
  Result<std::string> chooseFolder(const std::string& title) override {
    lastFolderTitle = title;
    return folder;
  }
  Result<std::string> chooseSavePath(const SaveDialogOptions& options) override {
    lastSave = options;
    return savePath;
  }
  bool setClipboardText(const std::string& text) override {
    clipboard = text;
    return clipboardWorks;
  }
  void about() override { ++aboutShown; }
  void quit() override { ++quitCalls; }
  bool openPath(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
  bool showInFolder(const std::string& path) override {
    shown.push_back(path);
    return true;
  }
  void emit(const std::string& name, const Json& data) override {
    std::lock_guard lock(mu);
    events.emplace_back(name, data);
  }
};

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so tests can use store and
    // service without checking them.
    auto opened = store::OpenStore(home.path());
    ASSERT_TRUE(opened);
    store = std::move(*opened);
    service = std::make_unique<AppService>(*store, &shell);
  }
  store::Settings saved() { return store->Settings(); }

  // Members are destroyed in reverse order: service goes first, then the store, the shell and the
  // folders it was built on. Keep service last.
  TempDir home, dir;
  ScriptedShell shell;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<AppService> service;
};

}  // namespace tavrin::desktop
