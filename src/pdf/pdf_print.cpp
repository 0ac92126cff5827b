#include "pdf/pdf_print.h"

#include <sodium.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#include "cdp/base64.h"
#include "pdf/remote_fetch.h"
#include "support/files.h"

namespace tavrin::convert {
namespace {

using cdp::Browser;
using cdp::Deadline;

// Resolves once the document has a body, watching the tree instead of polling it.
constexpr std::string_view kBodyReady = R"JS(new Promise((resolve) => {
  const found = () => document.querySelector("body") !== null;
  if (found()) { resolve(true); return; }
  const watch = new MutationObserver(() => {
    if (found()) { watch.disconnect(); resolve(true); }
  });
  watch.observe(document, {childList: true, subtree: true});
}))JS";

constexpr std::string_view kFontsReady = "document.fonts.ready.then(() => true)";

// The outline (bookmarks from the headings) is built from the tagged structure, so both are
// asked for. A footer, when given, is printed in the bottom margin of every page.
Json printSettings(std::string_view footer) {
  Json settings = {
      {"printBackground", true}, {"paperWidth", 8.27},        {"paperHeight", 11.69},
      {"marginTop", 0.4},        {"marginBottom", 0.4},       {"marginLeft", 0.4},
      {"marginRight", 0.4},      {"generateTaggedPDF", true}, {"generateDocumentOutline", true},
  };
  if (!footer.empty()) {
    settings["displayHeaderFooter"] = true;
    settings["headerTemplate"] = "<div></div>";
    settings["footerTemplate"] = footer;
  }
  return settings;
}

std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Evaluates an expression that yields a promise and waits for it to settle.
Status awaitScript(Browser& browser, const std::string& session, std::string_view expression,
                   Deadline deadline) {
  auto reply =
      browser.call("Runtime.evaluate",
                   {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                   session, deadline);
  if (!reply) return fail(reply.error());
  if (auto details = reply->find("exceptionDetails"); details != reply->end()) {
    std::string message = "exception " + text(*details, "text");
    if (auto thrown = details->find("exception"); thrown != details->end()) {
      if (std::string description = text(*thrown, "description"); !description.empty()) {
        message += ": " + description;
      }
    }
    return fail(message);
  }
  return {};
}

// Navigates the page and waits for the main frame's navigation to finish: after the frame's
// "init" lifecycle event, its load event or stopped-loading event ends the wait.
Status navigate(Browser& browser, const std::string& session, const std::string& url,
                Deadline deadline) {
  browser.clearEvents();
  auto reply = browser.call("Page.navigate", {{"url", url}}, session, deadline);
  if (!reply) return fail(reply.error());
  if (std::string error = text(*reply, "errorText"); !error.empty()) {
    return fail("page load error " + error);
  }
  std::string frame = text(*reply, "frameId"), loader = text(*reply, "loaderId");
  if (loader.empty()) return {};  // a same-document navigation is complete at once
  bool started = false;
  for (;;) {
    auto event = browser.nextEvent(deadline);
    if (!event) return fail(event.error());
    if (text(*event, "sessionId") != session) continue;
    std::string method = text(*event, "method");
    const Json& params = (*event)["params"];
    bool ourFrame = text(params, "frameId") == frame;
    if (method == "Page.lifecycleEvent" && ourFrame && text(params, "name") == "init") {
      started = true;
    } else if (method == "Network.loadingFailed" && text(params, "requestId") == loader) {
      return fail("page load error " + text(params, "errorText"));
    } else if (method == "Page.navigatedWithinDocument" && ourFrame) {
      return {};
    } else if (started && (method == "Page.loadEventFired" ||
                           (method == "Page.frameStoppedLoading" && ourFrame))) {
      return {};
    }
  }
}

Result<std::string> print(Browser& browser, const std::string& session, std::string_view footer,
                          Deadline deadline) {
  auto reply = browser.call("Page.printToPDF", printSettings(footer), session, deadline);
  if (!reply) return fail(reply.error());
  auto bytes = cdp::decodeBase64(text(*reply, "data"));
  if (!bytes) return fail("page.printtopdf: data is not base64");
  return std::move(*bytes);
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The request headers that servers commonly want before they hand out a picture.
std::vector<std::string> forwardedHeaders(const Json& request) {
  std::vector<std::string> out;
  auto headers = request.find("headers");
  if (headers == request.end() || !headers->is_object()) return out;
  for (const auto& [name, value] : headers->items()) {
    if (!value.is_string()) continue;
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string text = value.get<std::string>();
    bool oneLine = text.find_first_of("\r\n") == std::string::npos;
    if ((lower == "user-agent" || lower == "accept") && oneLine) out.push_back(name + ": " + text);
  }
  return out;
}

// A descriptor that becomes readable once the browser process has ended (-1 when the system
// cannot give one): a fetch for a browser that is gone stops at once.
class BrowserGone {
 public:
  explicit BrowserGone(int pid)
      : fd_(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1) {}
  ~BrowserGone() {
    if (fd_ >= 0) ::close(fd_);
  }
  BrowserGone(const BrowserGone&) = delete;
  BrowserGone& operator=(const BrowserGone&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Fetches a request that the guard sends to the network and hands the answer to the page, or
// fails the request when the fetch fails.
void fulfil(Browser& browser, const std::string& session, const std::string& id,
            const Json& request, RequestGuard& guard, int browserGone, Deadline deadline) {
  FetchContext context{deadline, browserGone, forwardedHeaders(request)};
  auto fetched = fetchRemote(
      text(request, "url"), [&guard](const std::string& host) { return guard.addressFor(host); },
      context);
  if (!fetched) {
    (void)browser.post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Failed"}},
                       session);
    return;
  }
  Json headers = Json::array();
  if (!fetched->contentType.empty())
    headers.push_back({{"name", "Content-Type"}, {"value", fetched->contentType}});
  (void)browser.post("Fetch.fulfillRequest",
                     {{"requestId", id},
                      {"responseCode", fetched->status},
                      {"responseHeaders", headers},
                      {"body", base64(fetched->body)}},
                     session);
}

constexpr const char* kPageCrashed = "page crashed";
constexpr std::chrono::milliseconds kCrashReportWait{250};

// The page is served with a sandbox: without scripts a sandboxed page cannot refresh itself to
// another address, and it may not submit forms or move its window. Its own origin stays, so its
// pictures and fonts load as before; no charset is named, so the page's own declaration decides
// as it did when the browser read the file.
constexpr std::string_view kPagePolicy = "sandbox allow-same-origin";

void servePage(Browser& browser, const std::string& session, const std::string& id,
               const std::string& url) {
  auto path = fileUrlPath(url);
  auto html = path ? readFile(*path) : Result<std::string>(fail("not a file"));
  if (!html) {
    (void)browser.post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "FileNotFound"}},
                       session);
    return;
  }
  Json headers = Json::array({{{"name", "Content-Type"}, {"value", "text/html"}},
                              {{"name", "Content-Security-Policy"}, {"value", kPagePolicy}}});
  (void)browser.post("Fetch.fulfillRequest",
                     {{"requestId", id},
                      {"responseCode", 200},
                      {"responseHeaders", headers},
                      {"body", base64(*html)}},
                     session);
}

// Answers each paused request of the page's session while any command is waiting: the page
// cannot go on loading until its requests are answered. Remote fetches run here, one at a
// time, each within the print's own deadline; the browser holds its other requests meanwhile.
void guardRequests(Browser& browser, const std::string& session, const std::string& mainFrame,
                   RequestGuard& guard, const BrowserGone& gone, Deadline deadline,
                   bool* crashed = nullptr) {
  browser.setEventHook(
      [&browser, session, mainFrame, &guard, &gone, deadline, crashed](const Json& event) {
        if (text(event, "sessionId") != session) return false;
        if (text(event, "method") == "Inspector.targetCrashed") {
          // The page's commands would otherwise wait for the whole time limit.
          browser.interrupt(Error(kPageCrashed));
          if (crashed != nullptr) *crashed = true;
          return true;
        }
        if (text(event, "method") != "Fetch.requestPaused") return false;
        const Json& params = event["params"];
        std::string id = text(params, "requestId");
        static const Json kNoRequest = Json::object();
        const Json& request = params.contains("request") ? params["request"] : kNoRequest;
        switch (guard.answer(text(request, "url"), text(params, "resourceType"),
                             text(params, "frameId") == mainFrame)) {
          case Answer::Page:
            servePage(browser, session, id, text(request, "url"));
            break;
          case Answer::Load:
            (void)browser.post("Fetch.continueRequest", {{"requestId", id}}, session);
            break;
          case Answer::Fetch:
            fulfil(browser, session, id, request, guard, gone.fd(), deadline);
            break;
          case Answer::KeepPage:
            // An aborted navigation shows no error page: the document stays where it is.
            (void)browser.post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}},
                               session);
            break;
          case Answer::Refuse:
            (void)browser.post("Fetch.failRequest",
                               {{"requestId", id}, {"errorReason", "BlockedByClient"}}, session);
            break;
        }
        return true;
      });
}

// What a page needs before it loads anything, whatever the document: scripts off, every
// request asked about, crashes reported, and the page's load events on.
std::vector<std::pair<const char*, Json>> preparationSteps() {
  Json patterns = Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}});
  return {
      {"Inspector.enable", Json::object()},
      {"Emulation.setScriptExecutionDisabled", {{"value", true}}},
      {"Fetch.enable", {{"patterns", patterns}}},
      {"Page.enable", Json::object()},
      {"Network.enable", Json::object()},
      {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
  };
}

Status prepare(Browser& browser, const std::string& session, Deadline deadline) {
  for (auto& [method, params] : preparationSteps()) {
    if (auto ok = browser.call(method, std::move(params), session, deadline); !ok)
      return fail(ok.error());
  }
  return {};
}

// The tab that the browser opened on about:blank as it started. Its renderer has been starting
// while the connection was made, where a new target would only start one now (the largest
// single wait of a print on a busy machine). A browser without that tab gets a new one.
Result<std::string> startPage(Browser& browser, Deadline deadline) {
  auto targets = browser.call("Target.getTargets", Json::object(), "", deadline);
  if (!targets) return fail(targets.error());
  if (auto infos = targets->find("targetInfos"); infos != targets->end() && infos->is_array()) {
    for (const Json& info : *infos) {
      if (text(info, "type") == "page" && text(info, "url") == "about:blank")
        return text(info, "targetId");
    }
  }
  auto created = browser.call("Target.createTarget", {{"url", "about:blank"}}, "", deadline);
  if (!created) return fail(created.error());
  return text(*created, "targetId");
}

// The page's own steps, once it is attached and prepared.
Result<std::string> loadAndPrint(Browser& browser, const std::string& session,
                                 const std::string& url, std::string_view footer,
                                 Deadline deadline) {
  if (auto ok = navigate(browser, session, url, deadline); !ok) return fail(ok.error());
  if (auto ok = awaitScript(browser, session, kBodyReady, deadline); !ok) return fail(ok.error());
  if (auto ok = awaitScript(browser, session, kFontsReady, cdp::within(deadline, kFontWait)); !ok) {
    return fail(ok.error());
  }
  return print(browser, session, footer, deadline);
}

void failOpening(PendingPage& pending, const Error& err) {
  if (!pending.error) pending.error = err;
  pending.done = true;
}

// The last step of opening: the preparation, its commands sent at once.
void prepareOpening(Browser& browser, const std::shared_ptr<PendingPage>& pending) {
  auto steps = preparationSteps();
  pending->waiting = steps.size();
  for (auto& [method, params] : steps) {
    browser.send(method, std::move(params), pending->page.session, [pending](Result<Json> reply) {
      if (!reply) failOpening(*pending, reply.error());
      if (--pending->waiting == 0) pending->done = true;
    });
  }
}

}  // namespace

Result<std::string> printPage(Browser& browser, const std::string& url, RequestGuard& guard,
                              Deadline deadline, std::string_view footer) {
  BrowserGone gone(browser.pid());
  auto result = [&]() -> Result<std::string> {
    auto targetId = startPage(browser, deadline);
    if (!targetId) return fail(targetId.error());
    auto attached = browser.call("Target.attachToTarget",
                                 {{"targetId", *targetId}, {"flatten", true}}, "", deadline);
    if (!attached) return fail(attached.error());
    std::string session = text(*attached, "sessionId");
    guardRequests(browser, session, *targetId, guard, gone, deadline);
    if (auto ok = prepare(browser, session, deadline); !ok) return fail(ok.error());
    return loadAndPrint(browser, session, url, footer, deadline);
  }();
  // The hook refers to this call's guard; later events are not this page's business. The page
  // is not closed: the browser is ended as a whole right after.
  browser.setEventHook(nullptr);
  return result;
}

std::shared_ptr<PendingPage> startContextPage(Browser& browser) {
  auto pending = std::make_shared<PendingPage>();
  // The handlers run only while the browser's connection lives, so the browser outlives them.
  Browser* b = &browser;
  // Its own storage, cache and cookies: nothing of an earlier document is seen by this one.
  // The dead proxy of the browser's command line is named again, as a context may have its own.
  Json context = {
      {"disposeOnDetach", true}, {"proxyServer", kDeadProxy}, {"proxyBypassList", kProxyBypass}};
  browser.send("Target.createBrowserContext", std::move(context), "", [b, pending](auto made) {
    if (!made) return failOpening(*pending, made.error());
    pending->page.context = text(*made, "browserContextId");
    Json target = {{"url", "about:blank"}, {"browserContextId", pending->page.context}};
    b->send("Target.createTarget", std::move(target), "", [b, pending](auto created) {
      if (!created) return failOpening(*pending, created.error());
      pending->page.targetId = text(*created, "targetId");
      Json attach = {{"targetId", pending->page.targetId}, {"flatten", true}};
      b->send("Target.attachToTarget", std::move(attach), "", [b, pending](auto attached) {
        if (!attached) return failOpening(*pending, attached.error());
        pending->page.session = text(*attached, "sessionId");
        prepareOpening(*b, pending);
      });
    });
  });
  return pending;
}

Result<ContextPage> finishContextPage(Browser& browser, const std::shared_ptr<PendingPage>& pending,
                                      Deadline deadline) {
  auto waited = browser.waitFor([&] { return pending->done; }, deadline);
  if (!waited || pending->error) {
    // A context made before the failure goes with it.
    closeContextPage(browser, pending->page);
    return fail(pending->error ? *pending->error : waited.error());
  }
  return pending->page;
}

Result<ContextPage> openContextPage(Browser& browser, Deadline deadline) {
  return finishContextPage(browser, startContextPage(browser), deadline);
}

void closeContextPage(Browser& browser, const ContextPage& page) {
  // Closes the page with it; a browser that is gone or stuck is ended by the caller instead.
  if (!page.context.empty() && browser.usable()) {
    (void)browser.call("Target.disposeBrowserContext", {{"browserContextId", page.context}}, "",
                       cdp::Clock::now() + kDisposeLimit);
  }
}

Result<std::string> printInContext(Browser& browser, const ContextPage& page,
                                   const std::string& url, RequestGuard& guard, Deadline deadline,
                                   const PageHook& hook, std::string_view footer) {
  BrowserGone gone(browser.pid());
  bool crashed = false;
  auto result = [&]() -> Result<std::string> {
    guardRequests(browser, page.session, page.targetId, guard, gone, deadline, &crashed);
    if (hook) hook(browser, page.session);
    return loadAndPrint(browser, page.session, url, footer, deadline);
  }();
  // A renderer that dies while its page loads may first show as an aborted load; its crash
  // report follows at once and names the failure better.
  if (!result && !crashed && browser.usable()) {
    (void)browser.waitFor([&] { return crashed; },
                          std::min(deadline, cdp::Clock::now() + kCrashReportWait));
  }
  if (crashed) result = fail(kPageCrashed);
  browser.setEventHook(nullptr);
  browser.resume();
  closeContextPage(browser, page);
  browser.clearEvents();
  return result;
}

Result<std::string> checkPDF(std::string bytes) {
  if (bytes.size() < 5 || !bytes.starts_with("%PDF")) return fail("output is not a pdf");
  return bytes;
}

}  // namespace tavrin::convert
