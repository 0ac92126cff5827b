#include "engine/mcp.h"

#include <cstdio>

namespace tavrin::engine {

// Not built yet: the MCP server arrives with its own module.
int cmdMCP() {
  std::fputs("the mcp server is not built yet\n", stderr);
  return 1;
}

}  // namespace tavrin::engine
