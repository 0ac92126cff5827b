// The self-contained print page behind HTML and PDF export.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin::convert {

Result<std::string> MarkdownToPrintHTML(std::string_view markdown, std::string_view style);
Result<std::string> markdownBody(std::string_view markdown);
std::string wrapPrintHTML(std::string body, std::string_view presetCSS);

}  // namespace tavrin::convert
