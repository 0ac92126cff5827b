#include "convert/html_fragment.h"

#include "convert/print_html.h"
#include "log/logger.h"
#include "support/strings.h"

namespace tavrin::convert {
namespace {

// Inline styles for pasting into online word processors, which drop stylesheets.
constexpr std::string_view kTableStyle = "border-collapse: collapse; width: 100%; margin: 1em 0;";
constexpr std::string_view kHeaderCellStyle =
    "border: 1px solid #ddd; padding: 12px; text-align: left; background-color: #f2f2f2; font-weight: bold;";
constexpr std::string_view kCellStyle = "border: 1px solid #ddd; padding: 12px; text-align: left;";
constexpr std::string_view kPreStyle = "background-color: #f9f2f4; padding: 15px; border-radius: 5px; overflow-x: auto;";
constexpr std::string_view kCodeStyle =
    "background-color: #f9f2f4; padding: 2px 5px; border-radius: 4px; font-family: 'Monaco', monospace;";

std::string styledTag(std::string_view name, std::string_view style) {
  return "<" + std::string(name) + " style=\"" + std::string(style) + "\">";
}

}  // namespace

std::string addHTMLStyling(std::string_view fragment) {
  // Only bare tags match: aligned cells and code tags with a class keep their own attributes.
  std::string out = replaceAll(fragment, "<table>", styledTag("table", kTableStyle));
  out = replaceAll(out, "<th>", styledTag("th", kHeaderCellStyle));
  out = replaceAll(out, "<td>", styledTag("td", kCellStyle));
  std::string pre = styledTag("pre", kPreStyle);
  out = replaceAll(out, "<pre>", pre);
  std::string code = styledTag("code", kCodeStyle);
  out = replaceAll(out, "<code>", code);
  // A code block's own box is the pre; the span style belongs to code spans only.
  return replaceAll(out, pre + code, pre + "<code>");
}

Result<std::string> ConvertToHTML(std::string_view markdown) {
  log::DevelopmentLogger* logger = log::Active();
  if (logger != nullptr) logger->Debug("Converting markdown to HTML", {{"input_length", markdown.size()}});
  auto body = markdownBody(markdown);
  if (!body) return body;
  std::string styled = addHTMLStyling(*body);
  if (logger != nullptr) logger->Debug("HTML conversion completed", {{"output_length", styled.size()}});
  return styled;
}

Result<std::string> GetDocxPreviewHTML(std::string_view markdown) {
  auto fragment = ConvertToHTML(markdown);
  if (!fragment) return fragment;
  return "\n\t<div class=\"docx-preview\">\n\t\t<div class=\"docx-page\">\n\t\t\t" + *fragment +
         "\n\t\t</div>\n\t</div>\n\t";
}

Result<std::string> MarkdownToDocx(std::string_view markdown) { return ConvertToHTML(markdown); }

}  // namespace tavrin::convert
