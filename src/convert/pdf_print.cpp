#include "convert/pdf_print.h"

#include "cdp/base64.h"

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

Json printSettings() {
  return {
      {"printBackground", true}, {"paperWidth", 8.27},  {"paperHeight", 11.69},
      {"marginTop", 0.4},        {"marginBottom", 0.4}, {"marginLeft", 0.4},
      {"marginRight", 0.4},
  };
}

std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Evaluates an expression that yields a promise and waits for it to settle.
Status awaitScript(Browser& browser, const std::string& session, std::string_view expression,
                   Deadline deadline) {
  auto reply = browser.call("Runtime.evaluate",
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
Status navigate(Browser& browser, const std::string& session, const std::string& url, Deadline deadline) {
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

Result<std::string> print(Browser& browser, const std::string& session, Deadline deadline) {
  auto reply = browser.call("Page.printToPDF", printSettings(), session, deadline);
  if (!reply) return fail(reply.error());
  auto bytes = cdp::decodeBase64(text(*reply, "data"));
  if (!bytes) return fail("page.printtopdf: data is not base64");
  return std::move(*bytes);
}

// Answers each paused request of the page's session at once, while any command is waiting:
// the page cannot go on loading until its requests are answered.
void guardRequests(Browser& browser, const std::string& session, const std::string& mainFrame,
                   RequestGuard& guard) {
  browser.setEventHook([&browser, session, mainFrame, &guard](const Json& event) {
    if (text(event, "method") != "Fetch.requestPaused" || text(event, "sessionId") != session) return false;
    const Json& params = event["params"];
    std::string id = text(params, "requestId");
    std::string url = params.contains("request") ? text(params["request"], "url") : std::string();
    bool allowed = guard.allowRequest(url, text(params, "resourceType"), text(params, "frameId") == mainFrame);
    if (allowed) {
      (void)browser.post("Fetch.continueRequest", {{"requestId", id}}, session);
    } else {
      (void)browser.post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}}, session);
    }
    return true;
  });
}

// Scripts stay off and every request is asked about before the page is loaded.
Status lockDown(Browser& browser, const std::string& session, Deadline deadline) {
  if (auto ok = browser.call("Emulation.setScriptExecutionDisabled", {{"value", true}}, session, deadline); !ok) {
    return fail(ok.error());
  }
  Json patterns = Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}});
  if (auto ok = browser.call("Fetch.enable", {{"patterns", patterns}}, session, deadline); !ok) {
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
      if (text(info, "type") == "page" && text(info, "url") == "about:blank") return text(info, "targetId");
    }
  }
  auto created = browser.call("Target.createTarget", {{"url", "about:blank"}}, "", deadline);
  if (!created) return fail(created.error());
  return text(*created, "targetId");
}

// The page's own steps, once it is attached.
Result<std::string> loadAndPrint(Browser& browser, const std::string& session, const std::string& url,
                                 Deadline deadline) {
  if (auto ok = lockDown(browser, session, deadline); !ok) return fail(ok.error());
  for (const char* method : {"Page.enable", "Network.enable"}) {
    if (auto ok = browser.call(method, Json::object(), session, deadline); !ok) return fail(ok.error());
  }
  if (auto ok = browser.call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session, deadline); !ok) {
    return fail(ok.error());
  }
  if (auto ok = navigate(browser, session, url, deadline); !ok) return fail(ok.error());
  if (auto ok = awaitScript(browser, session, kBodyReady, deadline); !ok) return fail(ok.error());
  if (auto ok = awaitScript(browser, session, kFontsReady, cdp::within(deadline, kFontWait)); !ok) {
    return fail(ok.error());
  }
  return print(browser, session, deadline);
}

}  // namespace

Result<std::string> printPage(Browser& browser, const std::string& url, RequestGuard& guard,
                              Deadline deadline) {
  auto result = [&]() -> Result<std::string> {
    auto targetId = startPage(browser, deadline);
    if (!targetId) return fail(targetId.error());
    auto attached = browser.call("Target.attachToTarget", {{"targetId", *targetId}, {"flatten", true}},
                                 "", deadline);
    if (!attached) return fail(attached.error());
    std::string session = text(*attached, "sessionId");
    guardRequests(browser, session, *targetId, guard);
    return loadAndPrint(browser, session, url, deadline);
  }();
  // The hook refers to this call's guard; later events are not this page's business. The page
  // is not closed: the browser is ended as a whole right after.
  browser.setEventHook(nullptr);
  return result;
}

Result<std::string> checkPDF(std::string bytes) {
  if (bytes.size() < 5 || !bytes.starts_with("%PDF")) return fail("output is not a pdf");
  return bytes;
}

}  // namespace tavrin::convert
