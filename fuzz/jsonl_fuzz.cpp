// Feeds bytes to the MCP server as input lines. Requests that would convert ("tools/call")
// only have their parameters decoded, both from the line and from params alone, which must
// agree; so the target stays fast and starts no browser. Every
// other request is answered in full. Checks that every answer is one valid JSON line in valid
// UTF-8, that echoed ids are valid JSON, and that valid JSON which is no request object is a
// parse error with id null (null alone is a notification and gets no answer).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mcp/mcp.h"
#include "mcp/mcp_json.h"
#include "mcp/mcp_lines.h"
#include "mcp/mcp_request.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80             ? 1
                 : (b & 0xE0) == 0xC0 ? 2
                 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4
                                      : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

void handle(std::string_view raw) {
  using namespace tavrin::engine;
  std::string_view line = raw;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
    line.remove_prefix(1);
  auto req = decodeRequest(line);
  if (req && !req->isNotification()) {
    check(mcpjson::valid(mcpjson::compact(req->ID)));
    if (req->Method == "tools/call") {
      // The parameters found in the pass over the line agree with decoding params on its own.
      auto fromLine = decodeToolCallParams(*req);
      auto alone = decodeToolCallParams(req->Params);
      check(fromLine.has_value() == alone.has_value());
      if (fromLine) {
        check(fromLine->Name == alone->Name && fromLine->Markdown == alone->Markdown &&
              fromLine->Style == alone->Style);
      }
      return;
    }
  }
  if (req && req->Method == "tools/call") return;
  std::string response = respond(raw);
  std::string_view trimmed = line;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' ||
                              trimmed.back() == '\r' || trimmed.back() == '\n')) {
    trimmed.remove_suffix(1);
  }
  if (!trimmed.empty() && mcpjson::valid(trimmed)) {
    mcpjson::Kind kind = mcpjson::kindOf(trimmed);
    if (kind == mcpjson::Kind::Null) check(response.empty());
    if (kind != mcpjson::Kind::Object && kind != mcpjson::Kind::Null) {
      check(response ==
            R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"
            "\n");
    }
  }
  if (response.empty()) return;
  check(response.back() == '\n' && response.find('\n') == response.size() - 1);
  response.pop_back();
  check(mcpjson::valid(response));
  check(validUtf8(response));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  // A small line limit makes the over-long-line path reachable by short inputs.
  tavrin::engine::LineReader lines(
      [&](char* buf, size_t n) -> tavrin::Result<size_t> {
        size_t take = std::min({n, input.size() - pos, size_t{7}});
        input.copy(buf, take, pos);
        pos += take;
        return take;
      },
      4096);
  for (;;) {
    auto line = lines.next();
    if (!line || !*line) break;
    handle(**line);
  }
  return 0;
}
