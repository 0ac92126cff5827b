// The MCP server: JSON-RPC 2.0 over standard input and output, one message per line.
//
// Requests are handled one at a time in the order they arrive; each response is one compact
// JSON line with members sorted by name, written as soon as it is ready. Notifications (no id,
// or a null id) are never answered. The four tools reach the converters only through the
// export facade.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "mcp/mcp_lines.h"
#include "support/error.h"
#include "support/json.h"

namespace tavrin::engine {

// The longest input line, its line end included.
inline constexpr size_t kMaxRequestLine = 32 * 1024 * 1024;

// The `mcp` command; returns the exit status.
int cmdMCP();

// Receives one whole response line (its "\n" included); failures are the writer's to ignore.
using WriteFn = std::function<void(std::string_view line)>;

// Serves until the input ends (no error) or cannot be read, an over-long line included.
Status ServeMCP(const ReadFn& read, const WriteFn& write);
// The same on file descriptors, as the command runs it.
Status ServeMCP(int inFd, int outFd);

// The response line for one input line, "\n" included; empty when nothing is to be written.
std::string respond(std::string_view line);

// The four tool descriptions, in the order the server lists them.
Json toolDefs();
// Runs one "tools/call"; params is its raw JSON text, empty when absent.
Json callTool(std::string_view params);
// A tool result with one text item; "isError" is always present.
Json toolText(std::string text, bool isError);
// A response carrying an error member, without its line end. id is compact raw JSON.
std::string rpcError(std::string_view id, int code, std::string_view message);

}  // namespace tavrin::engine
