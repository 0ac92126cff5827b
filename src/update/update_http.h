// One bounded HTTP GET for the update check, over libcurl: no request headers of our own,
// proxies from the environment, certificates verified, at most 10 redirects (301, 302, 303, 307
// and 308 with a Location), the caller's deadline as the only time limit, and the body read up to
// a limit with the rest left unread.
//
// Failures say at which stage they happened, because the update check reports them differently:
// an address that cannot be parsed, a request that got no response, or a response whose body
// could not be read.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "support/cancel.h"
#include "support/error.h"

namespace tavrin::engine {

// The caller's context: the request gives up at the deadline or as soon as cancel fires.
struct RequestContext {
  std::chrono::steady_clock::time_point deadline;
  std::optional<CancelToken> cancel;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // at most the limit given; longer bodies are cut there
};

enum class HttpStage {
  Request,  // the address is malformed; nothing was sent
  Send,     // no response: connection, name lookup, TLS, redirects, deadline or cancellation
  Read,     // the response arrived but its body could not be read to the end
};

struct HttpFailure {
  HttpStage stage;
  Error error;
};

std::expected<HttpResponse, HttpFailure> httpGet(const std::string& url, const RequestContext& ctx,
                                                 size_t maxBody);

}  // namespace tavrin::engine
