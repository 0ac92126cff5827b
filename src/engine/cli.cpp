#include "engine/cli.h"

#include <cstdio>

#include "support/strings.h"
#include "support/version.h"

namespace tavrin::engine {

int Run(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs("usage: tavrin convert | mcp | --version\n", stderr);
    return 2;
  }
  const std::string& cmd = args[0];
  if (cmd == "-v" || cmd == "version" || cmd == "-version" || cmd == "--version") {
    std::printf("%s\n", kVersion);
    return 0;
  }
  std::fprintf(stderr, "unknown command %s\n", goQuote(cmd).c_str());
  return 2;
}

}  // namespace tavrin::engine
