// The DevTools side of PDF export: drive one page of a launched browser from the page file
// to the PDF bytes, and the check that the bytes really are a PDF.
#pragma once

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

// The bytes when they start like a PDF, else "output is not a pdf".
Result<std::string> checkPDF(std::string bytes);

}  // namespace tavrin::convert
