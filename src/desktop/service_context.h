// What the parts of the desktop service share: the settings store, the shell (null when there is
// no shell application) and the few seams that tests stand in for. Each part holds a reference to
// one context that the AppService owns.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "desktop/shell.h"
#include "engine/store.h"
#include "engine/watch.h"
#include "support/json.h"

namespace tavrin::desktop {

// Stand-ins for the shell's save dialog and events, and for the watch's conversion; empty ones
// leave the real behaviour.
struct ServiceHooks {
  std::function<Result<std::string>(const std::string& name, const std::string& format,
                                    const std::string& folder)>
      promptSave;
  std::function<void(const std::string& name, const Json& data)> emit;
  engine::WatchConvert watchConvert;
};

struct ServiceContext {
  store::Store& store;
  Shell* shell;
  ServiceHooks hooks;
  // Set once the main window exists; save dialogs are then attached to it.
  std::atomic<bool> windowShown{false};

  // Sends an event to the page (through the hook when a test set one).
  void emitEvent(const std::string& name, const Json& data) const {
    if (hooks.emit) {
      hooks.emit(name, data);
    } else if (shell != nullptr) {
      shell->emit(name, data);
    }
  }
  // The save dialog: the stand-in when a test set one (it gets the proposed name, the format and
  // the folder), else the shell's, attached to the window once it exists. An empty path when the
  // user cancelled or there is no way to ask.
  Result<std::string> askSavePath(SaveDialogOptions options, const std::string& format) const {
    if (hooks.promptSave) return hooks.promptSave(options.defaultName, format, options.folder);
    if (shell == nullptr) return std::string();
    options.attachToWindow = windowShown;
    return shell->chooseSavePath(options);
  }
  // Whether a save dialog can be asked at all: an empty answer then means the user cancelled.
  bool canAskForPath() const { return hooks.promptSave || shell != nullptr; }
};

}  // namespace tavrin::desktop
