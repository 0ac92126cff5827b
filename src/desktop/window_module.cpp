// The entry of the window module. The window (GTK, WebKit and everything they load) is built as a
// library that the program opens only when it starts without arguments, so the command line and
// the MCP server start without paying for the toolkit. The module shares the program's engine
// library, so the session log it enables is the process's one logger.
#include "desktop/gui.h"
#include "log/logger.h"

extern "C" __attribute__((visibility("default"))) int tavrin_window_main() {
  tavrin::log::EnableSessionLog();
  return tavrin::desktop::runGUI();
}
