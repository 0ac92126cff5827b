// Process entry: with arguments the command line, without them the desktop window, which lives
// in a module of its own (see window_loader.h).
#include <string>
#include <vector>

#include "app/window_loader.h"
#include "cli/cli.h"
#include "log/log_root.h"
#include "log/logger.h"
#include "support/termination.h"

int main(int argc, char** argv) {
  tavrin::log::setLogDir();
  if (argc > 1) {
    // An interrupted conversion removes its temporary files and ends its browser.
    tavrin::cleanUpOnTerminationSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    // The MCP server keeps a session log; a conversion on the command line keeps none.
    if (args.front() == "mcp") tavrin::log::EnableSessionLog();
    return tavrin::engine::Run(args);
  }
  return tavrin::app::runWindow();
}
