// Process entry: with arguments the command line, without them the desktop window.
#include <string>
#include <vector>

#include "desktop/gui.h"
#include "engine/cli.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavrin::engine::Run(args);
  }
  return tavrin::desktop::runGUI();
}
