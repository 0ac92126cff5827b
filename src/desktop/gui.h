// The desktop window face of the program.
#pragma once

namespace tavrin::desktop {

// Runs the window application until its last window closes; returns the exit status.
int runGUI();

}  // namespace tavrin::desktop
