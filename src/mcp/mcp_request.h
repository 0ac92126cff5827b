// Decoding of the MCP server's input: a request line and the parameters of "tools/call".
// A member of the wrong JSON type fails the decoding; JSON null stands for an absent member.
// One pass over the line checks it and finds every member the server reads, the parameters of a
// tool call included; afterwards only the texts that are used are decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::engine {

struct ToolCallParams {
  std::string Name;
  std::string Markdown;
  std::string Style;
};

// The tool-call members of one params object as raw JSON: empty when absent.
struct ToolCallSpans {
  std::string_view name;
  std::string_view markdown;
  std::string_view style;
  bool wrongType = false;  // a member above, or "arguments", of a type that fails the call
};

struct Request {
  std::string JSONRPC;
  std::string_view ID;  // raw JSON text; empty when absent
  std::string Method;
  std::string_view Params;  // raw JSON text; empty when absent
  ToolCallSpans call;       // found inside Params when it is an object

  // Absent or null ids mark notifications, which are never answered.
  bool isNotification() const { return ID.empty() || ID == "null"; }
};

// One trimmed, non-empty line; nothing when it does not decode into a request: not JSON, not an
// object, or a "jsonrpc" or "method" that is neither a text nor null. A line holding just null
// is a request without an id, and so a notification. "jsonrpc" is decoded but never tested, and
// a null or absent "method" is an empty one. The views point into line.
std::optional<Request> decodeRequest(std::string_view line);

// The tool-call parameters of a decoded request; nothing when they do not decode (params
// absent, or a member of the wrong type).
std::optional<ToolCallParams> decodeToolCallParams(const Request& request);
// The same from the raw params text alone (empty when absent, which fails).
std::optional<ToolCallParams> decodeToolCallParams(std::string_view params);

}  // namespace tavrin::engine
