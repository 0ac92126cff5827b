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
  for (const auto& m : mcpjson::members(raw)) {
    if (m.key == "markdown" && !decodeText(m.value, out.Markdown)) return false;
    if (m.key == "style" && !decodeText(m.value, out.Style)) return false;
  }
  return true;
}

}  // namespace

std::optional<Request> decodeRequest(std::string_view line) {
  if (!mcpjson::valid(line)) return std::nullopt;
  Kind kind = mcpjson::kindOf(line);
  if (kind == Kind::Null) return Request{};
  if (kind != Kind::Object) return std::nullopt;
  Request req;
  bool ok = true;
  // A repeated member counts with its last value, as with any JSON object decoder.
  for (const auto& m : mcpjson::members(line)) {
    if (m.key == "jsonrpc") {
      ok = decodeText(m.value, req.JSONRPC) && ok;
    } else if (m.key == "id") {
      req.ID = m.value;
    } else if (m.key == "method") {
      ok = decodeText(m.value, req.Method) && ok;
    } else if (m.key == "params") {
      req.Params = m.value;
    }
  }
  if (!ok) return std::nullopt;
  return req;
}

std::optional<ToolCallParams> decodeToolCallParams(std::string_view params) {
  if (params.empty() || !mcpjson::valid(params)) return std::nullopt;
  ToolCallParams out;
  Kind kind = mcpjson::kindOf(params);
  if (kind == Kind::Null) return out;
  if (kind != Kind::Object) return std::nullopt;
  for (const auto& m : mcpjson::members(params)) {
    if (m.key == "name" && !decodeText(m.value, out.Name)) return std::nullopt;
    if (m.key == "arguments" && !decodeArguments(m.value, out)) return std::nullopt;
  }
  return out;
}

}  // namespace tavrin::engine
