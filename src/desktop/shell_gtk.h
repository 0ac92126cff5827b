// The GTK 3 + WebKitGTK shell: the window with its menu bar and web view, the page served from
// memory on the app origin, the bridge from the page to the service, events to the page, file
// drops, dialogs, clipboard and the About box.
#pragma once

#include <memory>

#include "desktop/service.h"
#include "desktop/shell.h"
#include "support/version.h"

namespace tavrin::desktop {

inline constexpr const char* kAppName = "tavrin";
inline constexpr const char* kAppDescription =
    "Markdown to Word, PDF, and HTML \u00b7 Version " TAVRIN_VERSION;
// The page's origin: a custom scheme served from memory, so no files or local server are involved.
inline constexpr const char* kAppOrigin = "tavrin://app";

class GtkShell : public Shell {
 public:
  // Needs a display; false when GTK cannot start.
  static bool initToolkit();
  GtkShell();
  ~GtkShell() override;

  // Builds the window (menu bar, web view on the page) bound to the service.
  void createWindow(AppService& service);
  // Runs until the window closes.
  void run();

  Result<std::vector<std::string>> chooseFilesToOpen(const OpenDialogOptions& options) override;
  Result<std::string> chooseFolder(const std::string& title) override;
  Result<std::string> chooseSavePath(const SaveDialogOptions& options) override;
  bool setClipboardText(const std::string& text) override;
  void about() override;
  void emit(const std::string& name, const Json& data) override;
  void quit() override;
  bool openPath(const std::string& path) override;
  bool showInFolder(const std::string& path) override;

  struct Impl;

 private:
  // Ends the page's service calls (see shell_gtk.cpp); run and the destructor call it.
  void stopCalls();
  std::unique_ptr<Impl> impl_;
};

// Turns a shell accelerator ("CmdOrCtrl+Shift+o", "CmdOrCtrl+,") into GTK's notation.
std::string gtkAccelerator(const std::string& accelerator);
// Local paths of a text/uri-list, in order; other schemes are dropped.
std::vector<std::string> pathsFromUriList(const std::vector<std::string>& uris);

}  // namespace tavrin::desktop
