// The MCP server's response text. Responses are written compact with the program's escapes,
// byte for byte as jsonCompact writes them, but without jsonCompact's second pass over the
// whole text: a tool result is mostly one long string (a preview, an HTML page, a base64
// package), and that string is escaped in one pass straight into the line.
#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

namespace tavrin::engine {

// Appends value as jsonCompact(value) would write it.
void appendCompactJson(std::string& out, const Json& value);
// Appends text as a JSON string, as jsonCompact(Json(text)) would write it.
void appendJsonString(std::string& out, std::string_view text);
// The whole response line, "\n" included, for a tool result with one text item; id is
// compact raw JSON. The same bytes as the response built from toolText(text, isError).
std::string toolResultLine(std::string_view id, std::string_view text, bool isError);

}  // namespace tavrin::engine
