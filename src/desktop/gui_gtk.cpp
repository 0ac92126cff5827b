// runGUI on Linux: the settings store, the service, the GTK window, then the event loop.
#include <cstdio>

#include "desktop/gui.h"
#include "desktop/service.h"
#include "desktop/shell_gtk.h"
#include "engine/store.h"

namespace tavrin::desktop {

int runGUI() {
  auto store = store::OpenStore("");
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().message().c_str());
    return 1;
  }
  if (!GtkShell::initToolkit()) {
    std::fputs(
        "cannot open the window: no display (use tavrin convert or tavrin mcp on a terminal)\n",
        stderr);
    return 1;
  }
  GtkShell shell;
  AppService service(**store, &shell);
  shell.createWindow(service);

  // A saved watch resumes; a folder that has gone away simply leaves it stopped.
  store::Settings settings = (*store)->Settings();
  if (settings.WatchEnabled && !settings.WatchFolder.empty()) {
    service.StartWatch(settings.WatchFolder, "", "", "");
  }
  shell.run();
  return 0;
}

}  // namespace tavrin::desktop
