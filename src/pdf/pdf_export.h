// PDF export: finding a locally installed Chromium-family browser and printing the page with it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "cdp/browser.h"
#include "pdf/print_guard.h"
#include "styles/document_options.h"
#include "support/cancel.h"
#include "support/error.h"
#include "support/owned_temp.h"

namespace tavrin::convert {

// The browser's path, looked up on every call; empty when none is found.
std::string FindChromium();
// The browser that prints many documents in turn for a browser found at `browser`: Chromium's
// headless shell when one is installed beside it (as the distributions package it), else the
// browser itself. The shell is the same engine with the same print settings and output, but a
// page of its own is a bare page where the full browser builds a whole hidden window per page,
// most of the work of a one-page document.
std::string ManyPrintsBrowser(std::string_view browser);
// Where a printed page comes from.
struct PrintSource {
  // The folder of the Markdown file: the only place from which the page may read pictures and
  // fonts. Empty for text that is not from a file (and for an assistant's text).
  std::string documentFolder;
  // The size of the Markdown text, which sets the time the print may take.
  size_t markdownBytes = 0;
  // How host names of pictures, fonts and stylesheets are looked up to decide whether the page
  // may reach them (tests stand in their own).
  HostResolver resolve = resolveHost;
  // When given and cancelled, a print that has not started is not started, and a running one
  // ends its browser at once.
  const CancelToken* cancel = nullptr;
  // What the document adds to the print (page numbers in the footer).
  DocumentOptions options;
  // The CSS font family of the page numbers (the style's body font); empty: the built-in one.
  std::string footerFont;
};

// 30 seconds, and 30 more for each started million bytes of Markdown.
std::chrono::seconds printTimeLimit(size_t markdownBytes);

// The temporary page and profile: named after the process that made them and locked while it
// runs, so that a later export removes what a killed one left behind (the page holds the
// document's text).
inline constexpr std::string_view kPagePrefix = "tavrin-print-";
inline constexpr std::string_view kPageSuffix = ".html";
inline constexpr std::string_view kProfilePrefix = "tavrin-profile-";

// How the printing browser is started: sandboxed, without a GPU, with no route to any network.
cdp::LaunchOptions printLaunchOptions(std::string_view chromePath);
// The page as a temporary file the browser is pointed at ("temp html: ..." on failure).
Result<OwnedTemp> writePrintPage(std::string_view html);

// Prints the page to PDF with the browser at chromePath.
Result<std::string> HTMLToPDFBytes(std::string_view html, std::string_view chromePath,
                                   const PrintSource& source = {});

}  // namespace tavrin::convert
