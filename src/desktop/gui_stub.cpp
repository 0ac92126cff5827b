/*
 * Prints a hint to stderr and returns 1 without opening a window.
 */
#include <cstdio>

#include "desktop/gui.h"

namespace tavrin::desktop {

int runGUI() {
  std::fputs("the desktop window is not built yet; use tavrin convert or tavrin mcp\n", stderr);
  return 1;
}

}  // namespace tavrin::desktop
