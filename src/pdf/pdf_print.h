// The DevTools side of PDF export: drive one page of a launched browser from the page file
// to the PDF bytes, and the check that the bytes really are a PDF.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cdp/browser.h"
#include "pdf/print_guard.h"
#include "support/error.h"

namespace tavrin::convert {

// How long the fonts of the page may take, within the overall limit.
inline constexpr std::chrono::seconds kFontWait{5};

// Takes the page that a freshly launched browser opened on about:blank, loads url in it, waits
// for the body and the fonts and prints A4 with 0.4 inch margins. The page runs no scripts, and
// every request it makes is put to guard first: a refused one fails, one for the network is
// fetched here and handed over, and the main frame never leaves the page. The page stays open:
// the browser is meant to be ended after one print. The PDF carries bookmarks from the
// headings; `footer`, when not empty, is the browser's footer template for every page.
Result<std::string> printPage(cdp::Browser& browser, const std::string& url, RequestGuard& guard,
                              cdp::Deadline deadline, std::string_view footer = {});

// The proxy every connection of the print goes to, where nothing listens, and the rule that
// sends even loopback there: the browser itself never reaches a network.
inline constexpr const char* kDeadProxy = "http://127.0.0.1:9";
inline constexpr const char* kProxyBypass = "<-loopback>";
// How long closing a printed document's context may take.
inline constexpr std::chrono::seconds kDisposeLimit{5};

// Runs on the page's session before it loads (tests crash the page or the browser here).
using PageHook = std::function<void(cdp::Browser& browser, const std::string& session)>;

// A page in a browser context of its own (storage, cache and cookies apart from every other
// document's), attached, prepared (scripts off, every request asked about) and still blank.
struct ContextPage {
  std::string context;
  std::string targetId;
  std::string session;
};
// A ContextPage being opened: each reply of the browser starts the next step, while the
// connection's holder waits for other work (the print of the document before), so the new
// page's renderer starts while the browser is busy.
struct PendingPage {
  ContextPage page;
  size_t waiting = 0;  // replies of the last step still to come
  bool done = false;
  std::optional<Error> error;
};
std::shared_ptr<PendingPage> startContextPage(cdp::Browser& browser);
// Waits for the page to be ready; a failure disposes of whatever was made.
Result<ContextPage> finishContextPage(cdp::Browser& browser,
                                      const std::shared_ptr<PendingPage>& pending,
                                      cdp::Deadline deadline);
// Both at once.
Result<ContextPage> openContextPage(cdp::Browser& browser, cdp::Deadline deadline);
// Disposes of the context, page and all (nothing when the browser is no longer usable).
void closeContextPage(cdp::Browser& browser, const ContextPage& page);

// The same print as printPage in a browser that stays running for other documents, on a page
// that is used once and closed with its context afterwards. A page that crashes fails with
// "page crashed"; a browser that died or is stuck shows as !browser.usable() or a deadline
// error, and the caller ends it.
Result<std::string> printInContext(cdp::Browser& browser, const ContextPage& page,
                                   const std::string& url, RequestGuard& guard,
                                   cdp::Deadline deadline, const PageHook& hook = {},
                                   std::string_view footer = {});

// The bytes when they start like a PDF, else "output is not a pdf".
Result<std::string> checkPDF(std::string bytes);

}  // namespace tavrin::convert
