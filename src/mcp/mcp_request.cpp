#include "mcp/mcp_request.h"

#include <vector>

#include "mcp/mcp_json.h"

namespace tavrin::engine {
namespace {

using mcpjson::Kind;

// Which object a container is, as far as the request's members go.
enum class Role { Root, Params, Arguments, Other };
// Which member of the request a value is.
enum class Slot { None, Jsonrpc, Id, Method, Params, Name, Arguments, Markdown, Style };

// A member name equals the given plain name, also when it is written with escapes.
bool keyIs(std::string_view raw, std::string_view name) {
  if (raw.size() == name.size() + 2 && raw.substr(1, name.size()) == name) return true;
  return raw.find('\\') != std::string_view::npos && mcpjson::decodeString(raw) == name;
}

Slot slotOf(Role role, std::string_view key) {
  switch (role) {
    case Role::Root:
      if (keyIs(key, "jsonrpc")) return Slot::Jsonrpc;
      if (keyIs(key, "id")) return Slot::Id;
      if (keyIs(key, "method")) return Slot::Method;
      if (keyIs(key, "params")) return Slot::Params;
      return Slot::None;
    case Role::Params:
      if (keyIs(key, "name")) return Slot::Name;
      if (keyIs(key, "arguments")) return Slot::Arguments;
      return Slot::None;
    case Role::Arguments:
      if (keyIs(key, "markdown")) return Slot::Markdown;
      if (keyIs(key, "style")) return Slot::Style;
      return Slot::None;
    case Role::Other:
      return Slot::None;
  }
  return Slot::None;
}

// Collects the members as the line is checked. A repeated member counts with its last value,
// as with any JSON object decoder; a repeated "params" replaces the earlier one whole, while
// members of the tool call are checked each time they occur, so a wrong type anywhere in the
// params that count fails the call.
class RequestSink : public mcpjson::ScanSink {
 public:
  RequestSink(Request& req, Role rootRole) : req_(req), rootRole_(rootRole) {}

  std::string_view jsonrpc, method;  // raw, as for the request's other members

  void key(std::string_view rawKey) override {
    pending_ = slotOf(open_.back().role, rawKey);
    if (pending_ == Slot::Params) req_.call = {};
  }

  void open(char bracket) override {
    Role role = Role::Other;
    if (open_.empty()) {
      role = bracket == '{' ? rootRole_ : Role::Other;
    } else if (bracket == '{') {
      Role outer = open_.back().role;
      if (outer == Role::Root && pending_ == Slot::Params) role = Role::Params;
      if (outer == Role::Params && pending_ == Slot::Arguments) role = Role::Arguments;
    }
    open_.push_back({role, pending_});
    pending_ = Slot::None;
  }

  void value(std::string_view raw) override {
    Slot slot = pending_;
    if (raw.front() == '{' || raw.front() == '[') {
      slot = open_.back().slot;
      open_.pop_back();
    }
    pending_ = Slot::None;
    assign(slot, raw);
  }

 private:
  struct Open {
    Role role;
    Slot slot;  // the member whose value this container is
  };

  void assign(Slot slot, std::string_view raw) {
    ToolCallSpans& call = req_.call;
    switch (slot) {
      case Slot::None:
        return;
      case Slot::Jsonrpc:
        jsonrpc = raw;
        return;
      case Slot::Id:
        req_.ID = raw;
        return;
      case Slot::Method:
        method = raw;
        return;
      case Slot::Params:
        req_.Params = raw;
        return;
      case Slot::Name:
        call.name = textOrFail(raw, call);
        return;
      case Slot::Markdown:
        call.markdown = textOrFail(raw, call);
        return;
      case Slot::Style:
        call.style = textOrFail(raw, call);
        return;
      case Slot::Arguments: {
        Kind kind = mcpjson::kindOf(raw);
        if (kind != Kind::Object && kind != Kind::Null) call.wrongType = true;
        return;
      }
    }
  }

  // A text member is a JSON string, or null for empty; anything else fails the call.
  static std::string_view textOrFail(std::string_view raw, ToolCallSpans& call) {
    Kind kind = mcpjson::kindOf(raw);
    if (kind != Kind::String && kind != Kind::Null) call.wrongType = true;
    return raw;
  }

  Request& req_;
  Role rootRole_;
  std::vector<Open> open_;
  Slot pending_ = Slot::None;
};

// A text member already checked: null or absent decodes as empty.
std::string textOf(std::string_view raw) {
  return raw.empty() || mcpjson::kindOf(raw) == Kind::Null ? std::string()
                                                           : mcpjson::decodeString(raw);
}

std::optional<ToolCallParams> paramsFrom(std::string_view params, const ToolCallSpans& call) {
  if (params.empty()) return std::nullopt;
  Kind kind = mcpjson::kindOf(params);
  if (kind == Kind::Null) return ToolCallParams{};
  if (kind != Kind::Object || call.wrongType) return std::nullopt;
  return ToolCallParams{textOf(call.name), textOf(call.markdown), textOf(call.style)};
}

}  // namespace

std::optional<Request> decodeRequest(std::string_view line) {
  Request req;
  RequestSink sink(req, Role::Root);
  if (!mcpjson::scan(line, sink)) return std::nullopt;
  Kind kind = mcpjson::kindOf(line);
  if (kind == Kind::Null) return req;
  if (kind != Kind::Object) return std::nullopt;
  for (std::string_view text : {sink.jsonrpc, sink.method}) {
    if (!text.empty() && mcpjson::kindOf(text) != Kind::String &&
        mcpjson::kindOf(text) != Kind::Null)
      return std::nullopt;
  }
  req.JSONRPC = textOf(sink.jsonrpc);
  req.Method = textOf(sink.method);
  return req;
}

std::optional<ToolCallParams> decodeToolCallParams(const Request& request) {
  return paramsFrom(request.Params, request.call);
}

std::optional<ToolCallParams> decodeToolCallParams(std::string_view params) {
  Request req;
  RequestSink sink(req, Role::Params);
  if (params.empty() || !mcpjson::scan(params, sink)) return std::nullopt;
  return paramsFrom(params, req.call);
}

}  // namespace tavrin::engine
