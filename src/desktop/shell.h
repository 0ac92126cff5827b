// What the desktop service needs from the window shell: dialogs, the clipboard, the About box and
// events to the page. The GTK shell implements it; tests use a scripted one. Every method may be
// called from any thread: the shell hops to its UI thread where it must.
#pragma once

#include <string>
#include <vector>

#include "support/error.h"
#include "support/json.h"

namespace tavrin::desktop {

struct FileFilter {
  std::string displayName;  // "Markdown"
  std::string pattern;      // "*.md;*.markdown;*.txt"
};

struct OpenDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  bool canCreateFolders = true;
  bool multiple = true;
};

struct SaveDialogOptions {
  std::string defaultName;
  std::string message;  // "Save PDF"
  std::string folder;   // starting folder; empty for the shell's choice
  std::vector<FileFilter> filters;
  bool canCreateFolders = true;
  bool attachToWindow = false;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Chosen files in the dialog's order; empty when cancelled.
  virtual Result<std::vector<std::string>> chooseFilesToOpen(const OpenDialogOptions& options) = 0;
  // The chosen folder; empty when cancelled.
  virtual Result<std::string> chooseFolder(const std::string& title) = 0;
  // The chosen path; empty when cancelled.
  virtual Result<std::string> chooseSavePath(const SaveDialogOptions& options) = 0;
  // False when the system clipboard refused the text.
  virtual bool setClipboardText(const std::string& text) = 0;
  virtual void about() = 0;
  // Sends an event with one JSON value to the page.
  virtual void emit(const std::string& name, const Json& data) = 0;
  // Closes the window and ends the application; the page has already settled unsaved edits.
  virtual void quit() = 0;
  // Opens a file with the user's default application; false when the system refused.
  virtual bool openPath(const std::string& path) = 0;
  // Shows the file selected in the file manager (or at least its folder); false when refused.
  virtual bool showInFolder(const std::string& path) = 0;
};

}  // namespace tavrin::desktop
