/*
 * Renders markdown to HTML whose styles sit on the tags themselves, with kPasteStyles as the one
 * source of those styles. The copy and the preview share styledFragment and differ in the wrapper:
 * the preview passes its opening tags as a prefix and appends the closing ones afterwards.
 * addHTMLStyling applies the same styles to HTML that is already rendered.
 */
#include "html/html_fragment.h"

#include "html/code_colours.h"
#include "log/logger.h"
#include "markdown/inline_styles.h"
#include "markdown/markdown.h"

namespace tavrin::convert {
namespace {

// Inline styles for pasting into online word processors, which drop stylesheets.
constexpr markdown::InlineStyles kPasteStyles{
    .table = "border-collapse: collapse; width: 100%; margin: 1em 0;",
    .headerCell =
        "border: 1px solid #ddd; padding: 12px; text-align: left; "
        "background-color: #f2f2f2; font-weight: bold;",
    .dataCell = "border: 1px solid #ddd; padding: 12px; text-align: left;",
    .codeBlock = "background-color: #f9f2f4; padding: 15px; border-radius: 5px; overflow-x: auto;",
    .codeSpan =
        "background-color: #f9f2f4; padding: 2px 5px; border-radius: 4px; "
        "font-family: 'Monaco', monospace;",
};

constexpr std::string_view kPreviewStart =
    "\n\t<div class=\"docx-preview\">\n\t\t<div class=\"docx-page\">\n\t\t\t";
// Closes the two divs that kPreviewStart opens, so the two constants must change together.
constexpr std::string_view kPreviewEnd = "\n\t\t</div>\n\t</div>\n\t";

// The styled fragment after prefix, with the renderer's two log entries around it.
Result<std::string> styledFragment(std::string_view markdown, std::string_view prefix,
                                   bool colourCode) {
  log::DevelopmentLogger* logger = log::Active();
  if (logger != nullptr)
    logger->Debug("Converting markdown to HTML", {{"input_length", markdown.size()}});
  markdown::HtmlOptions options;
  // When colourCode is off the option keeps its default and no colouring callback is installed.
  if (colourCode) options.code = appendInlineColouredCode;
  std::string out = markdown::markdownToStyledHtml(markdown, kPasteStyles, options);
  // Measured before the prefix goes in, so the logged length is that of the fragment without the
  // preview's opening tags.
  size_t length = out.size();
  // The renderer's buffer has room to spare: the prefix shifts the fragment along within it.
  out.insert(0, prefix);
  if (logger != nullptr) logger->Debug("HTML conversion completed", {{"output_length", length}});
  return out;
}

}  // namespace

std::string addHTMLStyling(std::string_view fragment) {
  std::string out;
  // Room for half as much again, since styles lengthen the tags: 1000 bytes in reserve 1500. The
  // string still grows if that is too little.
  out.reserve(fragment.size() + fragment.size() / 2);
  markdown::StyledTags(kPasteStyles).appendRawHtml(out, fragment);
  return out;
}

Result<std::string> ConvertToHTML(std::string_view markdown, bool colourCode) {
  return styledFragment(markdown, "", colourCode);
}

Result<std::string> GetDocxPreviewHTML(std::string_view markdown, bool colourCode) {
  auto preview = styledFragment(markdown, kPreviewStart, colourCode);
  if (preview) *preview += kPreviewEnd;
  return preview;
}

Result<std::string> MarkdownToDocx(std::string_view markdown) { return ConvertToHTML(markdown); }

}  // namespace tavrin::convert
