// The MCP server: JSON-RPC 2.0 over standard input and output, one message per line.
#pragma once

namespace tavrin::engine {

// The `mcp` command; returns the exit status.
int cmdMCP();

}  // namespace tavrin::engine
