// The MCP server's response text. Responses are built as JSON values and written compact with
// the program's escapes, byte for byte as jsonCompact writes them, but without jsonCompact's
// second pass over the whole text: a tool result is mostly one long string (a preview, an
// HTML page, a base64 package), and that string is escaped in one pass straight into the line.
#pragma once

#include <string>

#include "support/json.h"

namespace tavrin::engine {

// Appends value as jsonCompact(value) would write it.
void appendCompactJson(std::string& out, const Json& value);

}  // namespace tavrin::engine
