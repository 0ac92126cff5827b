// Decoding of the MCP server's input: a request line and the parameters of "tools/call".
// A member of the wrong JSON type fails the decoding; JSON null stands for an absent member.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::engine {

struct Request {
  std::string JSONRPC;
  std::string_view ID;      // raw JSON text; empty when absent
  std::string Method;
  std::string_view Params;  // raw JSON text; empty when absent
  // Valid JSON that is no request: not an object, a "jsonrpc" other than "2.0", or a "method"
  // that is absent or not a text. Answered with -32600 even without an id.
  bool invalid = false;

  // Absent or null ids mark notifications, which are never answered.
  bool isNotification() const { return ID.empty() || ID == "null"; }
  // The id to answer an invalid request with: its own when it is a text or a number, else null.
  std::string_view invalidRequestId() const;
};

// One trimmed, non-empty line; nothing when it is not JSON at all. A "jsonrpc" member may be
// left out (older clients do), but when present it must be "2.0". The views point into line.
std::optional<Request> decodeRequest(std::string_view line);

struct ToolCallParams {
  std::string Name;
  std::string Markdown;
  std::string Style;
};

// The raw params of "tools/call" (empty when absent, which fails).
std::optional<ToolCallParams> decodeToolCallParams(std::string_view params);

}  // namespace tavrin::engine
