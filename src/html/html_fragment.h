// The inline-styled HTML fragment used by the live preview and the clipboard copy.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin::convert {

// The styled fragment; the error is never set.
Result<std::string> ConvertToHTML(std::string_view markdown);
// The styled fragment inside the preview wrapper.
Result<std::string> GetDocxPreviewHTML(std::string_view markdown);
// Adds the inline styles to a rendered fragment.
std::string addHTMLStyling(std::string_view fragment);
// The same, appended to out.
void appendStyledHTML(std::string& out, std::string_view fragment);
// Exactly ConvertToHTML (the clipboard copy calls it).
Result<std::string> MarkdownToDocx(std::string_view markdown);

}  // namespace tavrin::convert
