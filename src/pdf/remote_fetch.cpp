/*
 * Downloads one HTTP resource through a curl library loaded at run time, following redirects by
 * hand. fetchRemote keeps one URL handle, one multi handle and one header list for the whole
 * fetch, and makes a fresh Hop and easy handle for each request. The Hop is shared with two
 * callbacks: openPinned reads the allowed address, onBody collects the body, and both leave flags
 * there that fetchRemote reads after runTransfer returns. A redirect rewrites the URL handle and
 * restarts the loop, so the scheme and address checks are repeated for the new target.
 */
#include "pdf/remote_fetch.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "pdf/curl_library.h"

namespace tavrin::convert {
namespace {

namespace ip = boost::asio::ip;
using Clock = std::chrono::steady_clock;

bool initCurl() { return loadCurl().has_value(); }

// The loaded library; called only once initCurl has succeeded, as every fetch checks first.
const CurlLibrary& curl() {
  static const CurlLibrary& lib = **loadCurl();
  return lib;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl().multi_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* h) const { curl().url_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// One hop: where it may connect, and what came back.
struct Hop {
  ip::address pinned;
  size_t maxBytes = 0;
  bool tooLarge = false;
  bool strayConnect = false;
  std::string body;
};

// Refuses a chunk that would pass the cap instead of storing part of it. The body never exceeds
// maxBytes, so the subtraction cannot wrap: with maxBytes 100 and 90 bytes held, a chunk of 10 is
// stored and one of 11 sets tooLarge. Returning less than len makes curl end the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* hop = static_cast<Hop*>(user);
  size_t len = size * count;
  if (len > hop->maxBytes - hop->body.size()) {
    hop->tooLarge = true;
    return 0;
  }
  // An exception must not pass through curl's C frames, so a failed allocation ends the transfer
  // too.
  try {
    hop->body.append(data, len);
  } catch (...) {
    return 0;
  }
  return len;
}

std::optional<ip::address> socketAddress(const sockaddr* addr) {
  if (addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &in->sin_addr, 4);
    return ip::address_v4(bytes);
  }
  if (addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &in6->sin6_addr, 16);
    return ip::address_v6(bytes);
  }
  return std::nullopt;
}

// The last word on where a connection goes: only to the pinned address, whatever curl's own
// resolution or an environment setting would have chosen.
curl_socket_t openPinned(void* user, curlsocktype purpose, curl_sockaddr* address) noexcept {
  auto* hop = static_cast<Hop*>(user);
  auto target = socketAddress(&address->addr);
  // A pinned IPv6 address is rebuilt from its bytes to drop its scope id; socketAddress yields
  // none, so the comparison would otherwise fail for a scoped address.
  auto pinned = hop->pinned.is_v6() ? ip::address(ip::address_v6(hop->pinned.to_v6().to_bytes()))
                                    : hop->pinned;
  if (purpose != CURLSOCKTYPE_IPCXN || !target || *target != pinned) {
    hop->strayConnect = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

enum class Outcome { Done, Deadline, Aborted };

// Drives the one transfer until it ends, the deadline passes or the abort descriptor fires.
Outcome runTransfer(CURLM* multi, CURL* easy, const FetchContext& context, CURLcode& result) {
  curl().multi_add_handle(multi, easy);
  Outcome outcome = Outcome::Done;
  // Stands until curl reports a finished transfer, so leaving the loop after a multi_perform error
  // is not taken for success.
  result = CURLE_FAILED_INIT;
  for (;;) {
    int running = 0;
    if (curl().multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) {
      int left = 0;
      CURLMsg* msg = curl().multi_info_read(multi, &left);
      if (msg != nullptr && msg->msg == CURLMSG_DONE) result = msg->data.result;
      break;
    }
    auto left = context.deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      outcome = Outcome::Deadline;
      break;
    }
    // Rounded up so that a remainder of 0.4 ms waits 1 ms; rounded down to 0 it would spin until
    // the deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    curl_waitfd abort{};
    abort.fd = context.abortFd;
    abort.events = CURL_WAIT_POLLIN;
    unsigned extra = context.abortFd >= 0 ? 1 : 0;
    curl().multi_poll(multi, extra ? &abort : nullptr, extra,
                      static_cast<int>(std::min<long long>(ms, INT_MAX)), nullptr);
    if (extra && (abort.revents & CURL_WAIT_POLLIN) != 0) {
      outcome = Outcome::Aborted;
      break;
    }
  }
  // The easy handle must leave the multi handle on every outcome: the caller destroys it after
  // this hop, while the multi handle goes on to the next.
  curl().multi_remove_handle(multi, easy);
  return outcome;
}

// curl allocates the text, so it is copied and released with curl's own free. A part that cannot
// be read gives an empty string; for the scheme, that fails the check in fetchRemote.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl().url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl().free(text);
  return out;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "host:port:address" for curl's resolve list, brackets around an IPv6 address.
std::string resolveEntry(const std::string& host, const std::string& port,
                         const ip::address& address) {
  std::string text = address.is_v6()
                         ? "[" + ip::address_v6(address.to_v6().to_bytes()).to_string() + "]"
                         : address.to_string();
  return host + ":" + port + ":" + text;
}

}  // namespace

Result<RemoteResource> fetchRemote(const std::string& url, const AddressFor& addressFor,
                                   const FetchContext& context, const FetchLimits& limits) {
  auto fault = [&](const std::string& at, const std::string& reason) {
    return fail("get \"" + at + "\": " + reason);
  };
  if (!initCurl()) return fault(url, "http client unavailable");
  Url where(curl().url());
  // c_str() ends at the first NUL, so a URL containing one would be parsed only up to it; it is
  // refused instead.
  if (!where || url.find('\0') != std::string::npos ||
      curl().url_set(where.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return fault(url, "malformed address");
  }
  Multi multi(curl().multi_init());
  if (!multi) return fault(url, "http client unavailable");
  curl_slist* sent = nullptr;
  for (const std::string& header : context.headers) {
    // slist_append returns null on failure and leaves the old list alone, so sent keeps its value
    // until the result is known and can still be freed.
    curl_slist* grown = curl().slist_append(sent, header.c_str());
    if (grown == nullptr) {
      curl().slist_free_all(sent);
      return fault(url, "out of memory");
    }
    sent = grown;
  }
  List headers(sent);

  for (int redirects = 0;; ++redirects) {
    std::string at = part(where.get(), CURLUPART_URL);
    std::string scheme = part(where.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") return fault(at, "not an http address");
    std::string host = part(where.get(), CURLUPART_HOST);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    auto address = addressFor(host);
    if (!address) return fault(at, "address not allowed");

    // Declared before the easy handle so that it is destroyed after it: the handle holds pointers
    // to this object.
    Hop hop;
    hop.pinned = *address;
    hop.maxBytes = limits.maxBytes;
    Easy easy(curl().easy_init());
    if (!easy) return fault(at, "http client unavailable");
    CURL* h = easy.get();
    // The flag fills in the scheme's port when the URL names none, 443 for https, because a
    // resolve entry is matched by host and port.
    std::string port = part(where.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    List pin(curl().slist_append(nullptr, resolveEntry(host, port, *address).c_str()));
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(context.deadline - Clock::now()).count();
    if (left <= 0) return fault(at, "context deadline exceeded");
    char errorText[CURL_ERROR_SIZE] = "";
    curl().easy_setopt(h, CURLOPT_CURLU, where.get());
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A proxy would look the name up again, out of reach of the check.
    curl().easy_setopt(h, CURLOPT_PROXY, "");
    curl().easy_setopt(h, CURLOPT_RESOLVE, pin.get());
    curl().easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openPinned);
    curl().easy_setopt(h, CURLOPT_OPENSOCKETDATA, &hop);
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    // left is at least 1 here, which matters because curl reads 0 as its own default timeout. With
    // a 10000 ms limit and 3000 ms remaining, the connect gets 3000.
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                       std::min<long>(limits.connectLimit.count(), left));
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &hop);

    CURLcode result = CURLE_OK;
    Outcome outcome = runTransfer(multi.get(), h, context, result);
    if (outcome == Outcome::Deadline) return fault(at, "context deadline exceeded");
    if (outcome == Outcome::Aborted) return fault(at, "no longer wanted");
    // The flags are read before result because a refusal by a callback also makes curl fail, and
    // its general error would hide the cause.
    if (hop.strayConnect) return fault(at, "connection to an unchecked address refused");
    if (hop.tooLarge || result == CURLE_FILESIZE_EXCEEDED) return fault(at, "response too large");
    if (result != CURLE_OK) {
      return fault(at, errorText[0] != '\0' ? errorText : curl().easy_strerror(result));
    }
    long status = 0;
    curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl().easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (isRedirect(status) && location != nullptr) {
      // redirects counts those already followed: with a limit of 10, ten are followed and the
      // eleventh fails, after 11 requests in all.
      if (redirects == limits.maxRedirects) return fault(at, "too many redirects");
      // location belongs to the easy handle, which the continue below destroys; url_set takes its
      // own copy before that.
      if (curl().url_set(where.get(), CURLUPART_URL, location, 0) != CURLUE_OK) {
        return fault(at, "malformed redirect");
      }
      continue;
    }
    // A response that is not a followed redirect ends here whatever its status, 304 and 404
    // included, so the caller must look at status.
    RemoteResource resource;
    resource.status = status;
    char* type = nullptr;
    curl().easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr) resource.contentType = type;
    resource.body = std::move(hop.body);
    return resource;
  }
}

}  // namespace tavrin::convert
