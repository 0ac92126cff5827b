// The inline-styled HTML fragment used by the live preview and the clipboard copy.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin::convert {

// The styled fragment; the error is never set. With colourCode, fenced code in a known language
// has its tokens in spans coloured inline (pasted HTML keeps no classes or stylesheets).
Result<std::string> ConvertToHTML(std::string_view markdown, bool colourCode = false);
// The styled fragment inside the preview wrapper.
Result<std::string> GetDocxPreviewHTML(std::string_view markdown, bool colourCode = false);
// Adds the inline styles to HTML already rendered: every bare tag the styles name, as text.
std::string addHTMLStyling(std::string_view fragment);
// Exactly ConvertToHTML: HTML, not DOCX, whatever the name says. Kept only for callers that know
// the copy's converter by this name; callers here use ConvertToHTML.
Result<std::string> MarkdownToDocx(std::string_view markdown);

}  // namespace tavrin::convert
