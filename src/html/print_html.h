// The self-contained print page behind HTML and PDF export.
#pragma once

#include <string>
#include <string_view>

#include "markdown/markdown.h"
#include "styles/document_options.h"
#include "support/error.h"

namespace tavrin::convert {

// Pictures are looked up from pictureFolder when the options embed them.
Result<std::string> MarkdownToPrintHTML(std::string_view markdown, std::string_view style,
                                        const DocumentOptions& options = {},
                                        std::string_view pictureFolder = {});
// The same page handed to sink piece by piece as it is made: the head with the preset's
// stylesheet, the body in the renderer's pieces, then the closing tags, so the whole page never
// exists at once. False when the sink refused a piece; nothing more is handed over then.
bool streamPrintHTML(std::string_view markdown, std::string_view style,
                     const markdown::TextSink& sink, const DocumentOptions& options = {},
                     std::string_view pictureFolder = {});
// The CSS font family of the page's body text in the named style.
std::string printBodyFont(std::string_view style);
Result<std::string> markdownBody(std::string_view markdown);
std::string wrapPrintHTML(std::string body, std::string_view presetCSS);

}  // namespace tavrin::convert
