// PDF printing through a locally installed Chromium-family browser.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin::convert {

// The browser's path, looked up on every call; empty when none is found.
std::string FindChromium();
// Prints the page to PDF with the browser at chromePath.
Result<std::string> HTMLToPDFBytes(std::string_view html, std::string_view chromePath);

}  // namespace tavrin::convert
