// Fetching a picture, font or stylesheet of a printed page from the network, on the page's
// behalf: the browser never connects anywhere itself. Every hop (the address and each
// redirect) goes to an address that was checked first and is pinned for the connection, so
// no second lookup can lead it elsewhere; the body has a size cap and the fetch a time limit.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace tavrin::convert {

struct RemoteResource {
  long status = 0;
  std::string contentType;  // empty when the server named none
  std::string body;
};

// The checked address to connect to for a host, nothing when it is closed.
using AddressFor = std::function<std::optional<boost::asio::ip::address>(const std::string& host)>;

struct FetchLimits {
  size_t maxBytes = 16 * 1024 * 1024;  // a larger body fails rather than arriving cut
  std::chrono::milliseconds connectLimit{10000};
  int maxRedirects = 10;
};

struct FetchContext {
  std::chrono::steady_clock::time_point deadline;
  // When not -1, a descriptor that becomes readable when the fetch is no longer wanted (the
  // browser that asked has gone).
  int abortFd = -1;
  // Request headers to send ("User-Agent: ...").
  std::vector<std::string> headers;
};

// GETs an http(s) url, following redirects to http(s) addresses that addressFor allows.
Result<RemoteResource> fetchRemote(const std::string& url, const AddressFor& addressFor,
                                   const FetchContext& context, const FetchLimits& limits = {});

}  // namespace tavrin::convert
