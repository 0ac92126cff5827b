// Standard streams for the command line: Markdown or a list of paths from standard input, the
// bytes of one output to standard output, and whether standard error is a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrin::engine {

// Everything up to the end of standard input.
Result<std::string> readStandardInput();

// A list of paths from a file, or from standard input for "-". Unlike a Markdown input, the
// list may be a pipe (`--files-from <(find ...)`), so it is read to its end whatever it is.
Result<std::string> readPathList(const std::string& path);

// One path per line; a line end of "\r\n" counts as one, and empty lines are skipped.
std::vector<std::string> listedPaths(std::string_view text);

// Writes all of data to standard output ("write standard output: broken pipe" on failure).
Status writeStandardOutput(std::string_view data);

bool stderrIsTerminal();

}  // namespace tavrin::engine
