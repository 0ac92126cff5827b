// Feeds bytes to the MCP server as input lines. Requests that would convert ("tools/call")
// only have their parameters decoded, so the target stays fast and starts no browser; every
// other request is answered in full. Checks that every answer is one valid JSON line and that
// echoed ids are valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/mcp.h"
#include "engine/mcp_json.h"
#include "engine/mcp_lines.h"
#include "engine/mcp_request.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void handle(std::string_view raw) {
  using namespace tavrin::engine;
  std::string_view line = raw;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r')) line.remove_prefix(1);
  auto req = decodeRequest(line);
  if (req && !req->isNotification()) {
    check(mcpjson::valid(mcpjson::compact(req->ID)));
    if (req->Method == "tools/call") {
      decodeToolCallParams(req->Params);
      return;
    }
  }
  if (req && req->Method == "tools/call") return;
  std::string response = respond(raw);
  if (response.empty()) return;
  check(response.back() == '\n' && response.find('\n') == response.size() - 1);
  response.pop_back();
  check(mcpjson::valid(response));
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
