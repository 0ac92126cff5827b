// Running one tool of the MCP server.
#pragma once

#include <optional>
#include <string>

#include "mcp/mcp_request.h"

namespace tavrin::engine {

// What a tool call gives: the text of its one result item and whether it counts as an error.
struct ToolOutput {
  std::string text;
  bool isError = false;
};

// Runs the tool that params name; nothing stands for parameters that did not decode.
ToolOutput runTool(const std::optional<ToolCallParams>& params);

}  // namespace tavrin::engine
