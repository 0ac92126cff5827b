/*
 * Decodes a request line, and separately the parameters of a tool call, by checking the text once
 * and then walking the raw members of each object. decodeRequest leaves the id and params as views
 * into the line, so the line must outlive the Request. decodeToolCallParams copies its texts out
 * and can be given those raw params later. Members with other names are ignored.
 */
#include "engine/mcp_request.h"

#include "engine/mcp_json.h"

namespace tavrin::engine {
namespace {

using mcpjson::Kind;

// A text member: a JSON string, or null for empty. Anything else fails.
bool decodeText(std::string_view raw, std::string& out) {
  Kind kind = mcpjson::kindOf(raw);
  if (kind == Kind::Null) {
    out.clear();
    return true;
  }
  if (kind != Kind::String) return false;
  out = mcpjson::decodeString(raw);
  return true;
}

bool decodeArguments(std::string_view raw, ToolCallParams& out) {
  Kind kind = mcpjson::kindOf(raw);
  if (kind == Kind::Null) return true;
  if (kind != Kind::Object) return false;
  // Fields are written as members are met: a repeated "style" ends with its last value, yet a
  // wrong type in an earlier one still fails the whole decoding.
  for (const auto& m : mcpjson::members(raw)) {
    if (m.key == "markdown" && !decodeText(m.value, out.Markdown)) return false;
    if (m.key == "style" && !decodeText(m.value, out.Style)) return false;
  }
  return true;
}

}  // namespace

std::string_view Request::invalidRequestId() const {
  // An absent id is an empty view, which is not JSON, so it never reaches kindOf. An id of 7 comes
  // back as 7, while true or [1] comes back as null.
  Kind kind = ID.empty() ? Kind::Null : mcpjson::kindOf(ID);
  return kind == Kind::String || kind == Kind::Number ? ID : std::string_view("null");
}

std::optional<Request> decodeRequest(std::string_view line) {
  if (!mcpjson::valid(line)) return std::nullopt;
  Request req;
  if (mcpjson::kindOf(line) != Kind::Object) {
    req.invalid = true;
    return req;
  }
  // A repeated member counts with its last value, as with any JSON object decoder.
  std::string_view jsonrpc, method;
  for (const auto& m : mcpjson::members(line)) {
    if (m.key == "jsonrpc") {
      jsonrpc = m.value;
    } else if (m.key == "id") {
      req.ID = m.value;
    } else if (m.key == "method") {
      method = m.value;
    } else if (m.key == "params") {
      req.Params = m.value;
    }
  }
  // An empty view means the member was absent, since a present value has at least one character.
  // An explicit null "jsonrpc" is therefore present and makes the request invalid.
  bool versionOk = jsonrpc.empty() || (mcpjson::kindOf(jsonrpc) == Kind::String &&
                                       (req.JSONRPC = mcpjson::decodeString(jsonrpc)) == "2.0");
  bool methodOk = !method.empty() && mcpjson::kindOf(method) == Kind::String;
  if (methodOk) req.Method = mcpjson::decodeString(method);
  req.invalid = !versionOk || !methodOk;
  return req;
}

std::optional<ToolCallParams> decodeToolCallParams(std::string_view params) {
  if (params.empty() || !mcpjson::valid(params)) return std::nullopt;
  ToolCallParams out;
  Kind kind = mcpjson::kindOf(params);
  // Null params succeed with every field empty, unlike absent params, which fail above.
  if (kind == Kind::Null) return out;
  if (kind != Kind::Object) return std::nullopt;
  for (const auto& m : mcpjson::members(params)) {
    if (m.key == "name" && !decodeText(m.value, out.Name)) return std::nullopt;
    if (m.key == "arguments" && !decodeArguments(m.value, out)) return std::nullopt;
  }
  return out;
}

}  // namespace tavrin::engine
