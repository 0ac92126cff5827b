/*
 * Performs one HTTP GET with libcurl under a deadline and optional cancellation, following
 * redirects itself. httpGet sets up a single easy handle and runs one exchange per hop; during
 * each, the onHeader and onBody callbacks record status, target and body in a shared Exchange.
 * These callbacks stop a transfer on purpose by returning 0, which curl reports as an error, so
 * httpGet must read the Exchange flags before it trusts curl's result code. Failures carry the
 * stage they happened in, which callers use to choose a message.
 */
#include "update/update_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "support/strings.h"

namespace tavrin::engine {
namespace {

// Counts redirects followed, so up to eleven requests can go out. The error text in httpGet spells
// the number out and has to change with it.
constexpr int kMaxRedirects = 10;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Runs the global setup once, even when several threads arrive together. The outcome is
// remembered, so a failed setup is not tried again in this process.
bool initCurl() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// What one request/response exchange has seen so far.
struct Exchange {
  // Resetting an Exchange puts this back to 0, where onBody would refuse the first byte, so
  // httpGet sets it again for each hop.
  size_t maxBody = 0;
  long status = 0;         // of the header block being read
  std::string location;    // of the header block being read
  bool responded = false;  // a final (not 1xx) header block is complete
  bool redirect = false;   // ... and it asks to be followed
  bool cut = false;        // the body reached maxBody and the rest was refused
  std::string body;
};

// Other 3xx codes, such as 304, are handed to the caller as ordinary responses.
bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long parseStatus(std::string_view statusLine) {
  // "HTTP/1.1 200 OK", "HTTP/2 200"
  size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  long code = 0;
  // Reads at most the three characters after the first space: "HTTP/1.1 200 OK" has its space at
  // index 8, so 9 to 11 give 200 and the reason text is ignored.
  for (size_t i = space + 1; i < statusLine.size() && i < space + 4; ++i) {
    char c = statusLine[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// curl calls this once per header line, and any return value other than len ends the transfer. An
// exception must not pass through curl's C frames, hence noexcept and the catch below.
size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto* ex = static_cast<Exchange*>(user);
  size_t len = size * count;
  if (ex->responded) return len;  // trailers
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A new status line starts a new block, so a Location from an interim answer cannot leak into
  // the final one.
  if (hasPrefix(line, "HTTP/")) {
    ex->status = parseStatus(line);
    ex->location.clear();
    return len;
  }
  // The blank line closes the block. An unreadable status line left status at 0, so it is treated
  // like an interim answer here.
  if (line.empty()) {
    if (ex->status < 200) return len;  // an interim answer; the real one follows
    ex->responded = true;
    ex->redirect = isRedirectStatus(ex->status) && !ex->location.empty();
    // The body of a redirect is not wanted: stop here and follow it.
    return ex->redirect ? 0 : len;
  }
  if (line.size() >= 9 && asciiLower(line.substr(0, 9)) == "location:") {
    try {
      ex->location = std::string(trimSpace(line.substr(9)));
    } catch (...) {
      return 0;
    }
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* ex = static_cast<Exchange*>(user);
  size_t len = size * count;
  // Cannot wrap, because body never grows beyond maxBody. With a limit of 10, 8 bytes held and 5
  // arriving, room is 2: two bytes are kept and cut is set. A body of exactly maxBody bytes is not
  // cut.
  size_t room = ex->maxBody - ex->body.size();
  try {
    if (len > room) {
      ex->body.append(data, room);
      ex->cut = true;
      return 0;  // refuse the rest; the transfer ends here
    }
    ex->body.append(data, len);
  } catch (...) {
    // cut stays false here, so httpGet reports a failure instead of returning a partial body.
    return 0;
  }
  return len;
}

// Loopback addresses never go through a proxy, whatever the environment says; the rest of
// no_proxy is kept as it is.
std::string noProxyList() {
  // CURLOPT_NOPROXY replaces what curl would read from the environment, so the user's list has to
  // be carried over by hand.
  const char* env = std::getenv("no_proxy");
  if (env == nullptr || *env == '\0') env = std::getenv("NO_PROXY");
  std::string list = env != nullptr ? env : "";
  // A lone star already exempts every host; with more entries behind it, curl would no longer read
  // it as the wildcard.
  if (trimSpace(list) == "*") return list;
  if (!trimSpace(list).empty()) list += ",";
  return list + "localhost,127.0.0.0/8,::1";
}

HttpFailure failure(HttpStage stage, const std::string& url, std::string_view reason) {
  return {stage, Error("get \"" + url + "\": " + std::string(reason))};
}

// Done means only that the exchange ended, perhaps with an error; the CURLcode has meaning for
// this outcome alone.
enum class Outcome { Done, Deadline, Cancelled };

// Runs one exchange on the multi handle until it ends, the deadline passes or cancel fires.
Outcome runExchange(CURLM* multi, CURL* easy, const RequestContext& ctx, CURLcode& result) {
  curl_multi_add_handle(multi, easy);
  Outcome outcome = Outcome::Done;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // Checked before cancel and deadline, so a transfer that has just finished still counts. The
    // code is copied out at once, as the message does not survive removal of the handle.
    if (running == 0) {
      int left = 0;
      CURLMsg* msg = curl_multi_info_read(multi, &left);
      result = msg != nullptr && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_FAILED_INIT;
      break;
    }
    if (ctx.cancel && ctx.cancel->cancelled()) {
      outcome = Outcome::Cancelled;
      break;
    }
    auto left = ctx.deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      outcome = Outcome::Deadline;
      break;
    }
    // Rounds up, because 0.4 ms cut down to 0 would make the poll return at once and the loop spin
    // until the deadline. The cap keeps a distant deadline within int.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    int timeout = static_cast<int>(std::min<long long>(ms, INT_MAX));
    curl_waitfd extra{};
    unsigned extraCount = 0;
    // Adds the cancel descriptor to the poll, so cancelling wakes it at once instead of after the
    // timeout.
    if (ctx.cancel) {
      extra.fd = ctx.cancel->fd();
      extra.events = CURL_WAIT_POLLIN;
      extraCount = 1;
    }
    curl_multi_poll(multi, extraCount ? &extra : nullptr, extraCount, timeout, nullptr);
  }
  // Every way out of the loop comes through here; the handle must be detached before the next hop
  // can add it again.
  curl_multi_remove_handle(multi, easy);
  return outcome;
}

std::string currentUrl(CURLU* where) {
  char* text = nullptr;
  if (curl_url_get(where, CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::expected<HttpResponse, HttpFailure> httpGet(const std::string& url, const RequestContext& ctx,
                                                 size_t maxBody) {
  if (!initCurl()) {
    return std::unexpected(failure(HttpStage::Request, url, "http client unavailable"));
  }
  Url where(curl_url());
  // c_str() would end at an embedded NUL and a shorter address would be requested, so such text is
  // refused. Unknown schemes pass this parse and are stopped by the protocol list below.
  if (!where || url.find('\0') != std::string::npos ||
      curl_url_set(where.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return std::unexpected(failure(HttpStage::Request, url, "malformed address"));
  }
  Easy easy(curl_easy_init());
  Multi multi(curl_multi_init());
  if (!easy || !multi) {
    return std::unexpected(failure(HttpStage::Request, url, "http client unavailable"));
  }

  char errorText[CURL_ERROR_SIZE] = "";
  std::string noProxy = noProxyList();
  Exchange ex;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
  // Without this, a proxy's answer to CONNECT would reach onHeader as a complete final block, and
  // the real response would be skipped as trailers.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

  for (int redirects = 0;; ++redirects) {
    std::string at = currentUrl(where.get());
    // Assigned in place, since curl keeps the address of ex across hops.
    ex = Exchange{};
    ex.maxBody = maxBody;
    errorText[0] = '\0';
    curl_easy_setopt(h, CURLOPT_CURLU, where.get());
    CURLcode result = CURLE_OK;
    Outcome outcome = runExchange(multi.get(), h, ctx, result);

    // Once the answer's header has arrived, any later trouble is a failure to read its body.
    HttpStage late = ex.responded && !ex.redirect ? HttpStage::Read : HttpStage::Send;
    if (outcome == Outcome::Deadline) {
      return std::unexpected(failure(late, at, "context deadline exceeded"));
    }
    if (outcome == Outcome::Cancelled) {
      return std::unexpected(failure(late, at, "context canceled"));
    }
    // Comes before the result check, because stopping at a redirect's header makes curl report a
    // write error.
    if (ex.redirect) {
      if (redirects == kMaxRedirects) {
        return std::unexpected(failure(HttpStage::Send, at, "stopped after 10 redirects"));
      }
      // A relative Location is resolved against the address already in the handle: "c.json" after
      // "/a/b.json" leads to "/a/c.json".
      if (curl_url_set(where.get(), CURLUPART_URL, ex.location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
        return std::unexpected(failure(HttpStage::Send, at, "failed to parse location header"));
      }
      continue;
    }
    // A cut body also ends in a write error but counts as success, so the caller gets the first
    // maxBody bytes.
    if (result != CURLE_OK && !ex.cut) {
      std::string reason = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
      if (!reason.empty()) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      }
      return std::unexpected(failure(late, at, reason));
    }
    // Any status is a success at this level, 404 and 500 included; judging it is left to the
    // caller.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{status, std::move(ex.body)};
  }
}

}  // namespace tavrin::engine
