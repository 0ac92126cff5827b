// The command-line dispatcher: parses arguments, chooses defaults, expands inputs, prints one
// line per result and returns the exit status (0 success, 1 failure while working, 2 usage).
#pragma once

#include <string>
#include <vector>

namespace tavrin::engine {

int Run(const std::vector<std::string>& args);

}  // namespace tavrin::engine
