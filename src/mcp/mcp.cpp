#include "mcp/mcp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "engine/export.h"
#include "engine/store.h"
#include "log/logger.h"
#include "mcp/mcp_heap.h"
#include "mcp/mcp_json.h"
#include "mcp/mcp_output.h"
#include "mcp/mcp_request.h"
#include "mcp/mcp_tools.h"
#include "support/strings.h"
#include "support/version.h"

namespace tavrin::engine {
namespace {

std::string resultLine(std::string_view id, const Json& result) {
  std::string line = "{\"id\":";
  line += id;
  line += ",\"jsonrpc\":\"2.0\",\"result\":";
  appendCompactJson(line, result);
  line += '}';
  return line;
}

Json initializeResult() {
  return {
      {"capabilities", {{"tools", Json::object()}}},
      {"protocolVersion", "2024-11-05"},
      {"serverInfo", {{"name", "tavrin"}, {"version", kVersion}}},
  };
}

Result<size_t> readFd(int fd, char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(systemError("read", "standard input", errno));
  }
}

// Writes the whole line; a failure (a closed reader, a full disk) drops the rest of it.
void writeFd(int fd, std::string_view line) {
  while (!line.empty()) {
    ssize_t put = ::write(fd, line.data(), line.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    line.remove_prefix(static_cast<size_t>(put));
  }
}

// Hands the protocol its own descriptors and points 0 and 1 away from the client, so that
// nothing else in the process, nor a child such as the PDF browser, can read requests or
// write into the response stream. Returns the private input and output descriptors.
bool takeStdio(int& in, int& out) {
  in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (in < 0 || out < 0) return false;
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0 && devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
  if (devNull >= 0) ::close(devNull);
  return true;
}

// The session logger's console copy must go to standard error, since standard output carries
// responses only. Called before anything can log.
void logConsoleToStderr() { log::UseStderrForConsole(true); }

}  // namespace

std::string rpcError(std::string_view id, int code, std::string_view message) {
  Json error = {{"code", code}, {"message", std::string(message)}};
  std::string line = "{\"error\":";
  line += jsonCompact(error);
  line += ",\"id\":";
  line += id;
  line += ",\"jsonrpc\":\"2.0\"}";
  return line;
}

std::string respond(std::string_view line) {
  line = trimSpace(line);
  if (line.empty()) return {};
  auto req = decodeRequest(line);
  if (!req) return rpcError("null", -32700, "parse error") + "\n";
  if (req->isNotification()) return {};
  std::string id = mcpjson::compact(req->ID);
  std::string out;
  if (req->Method == "initialize") {
    out = resultLine(id, initializeResult());
  } else if (req->Method == "ping") {
    out = resultLine(id, Json::object());
  } else if (req->Method == "tools/list") {
    out = resultLine(id, Json{{"tools", toolDefs()}});
  } else if (req->Method == "tools/call") {
    ToolOutput result = runTool(decodeToolCallParams(*req));
    return toolResultLine(id, result.text, result.isError);
  } else {
    out = rpcError(id, -32601, "method not found");
  }
  out += '\n';
  return out;
}

Status ServeMCP(const ReadFn& read, const WriteFn& write) {
  LineReader lines(read, kMaxRequestLine);
  for (;;) {
    auto line = lines.next();
    if (!line) return fail(std::move(line.error()));
    if (!*line) return {};
    std::string response = respond(**line);
    if (!response.empty()) write(response);
  }
}

Status ServeMCP(int inFd, int outFd) {
  return ServeMCP([inFd](char* buf, size_t n) { return readFd(inFd, buf, n); },
                  [outFd](std::string_view line) { writeFd(outFd, line); });
}

int cmdMCP() {
  logConsoleToStderr();
  keepHeapBetweenRequests();
  // A client that goes away must not kill the server in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);
  // Opened as every face opens it. The tools read only the saved document choices: a style left
  // out means the default preset, not the stored one.
  auto store = store::OpenStoreChecked("");
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().message().c_str());
    return 1;
  }
  int in = -1;
  int out = -1;
  if (!takeStdio(in, out)) {
    std::fprintf(stderr, "%s\n", systemError("dup", "standard streams", errno).message().c_str());
    return 1;
  }
  Status served;
  {
    // The PDFs of a session print in a browser kept warm between calls, ended at the end.
    engine::SharedPrinting printing;
    served = ServeMCP(in, out);
  }
  ::close(in);
  ::close(out);
  if (!served) {
    std::fprintf(stderr, "%s\n", served.error().message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace tavrin::engine
