// Opening the window module: found beside the executable (a build tree) or in the program's
// library folder of an installed layout, then started through its one entry.
#pragma once

#include <string>
#include <vector>

namespace tavrin::app {

// The file name of the module and its one entry point.
inline constexpr const char* kWindowModule = "tavrin-window.so";
inline constexpr const char* kWindowEntry = "tavrin_window_main";

// Where the module is looked for, in order, for an executable in exeDir.
std::vector<std::string> windowModuleCandidates(const std::string& exeDir);

// Loads the module and runs the window; a missing or broken module is an error in words and
// exit status 1.
int runWindow();

}  // namespace tavrin::app
